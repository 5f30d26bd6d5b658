// Messages on their way from the executor's threads to the main thread, and the
// bounded channels through which streams send them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace toolkit {

// Flow control and stop state of one stream's channel. A slot is taken when a
// message is sent and given back when the main thread takes the message out of
// the inbox, so a stream can be at most `capacity` messages ahead of the loop.
class ChannelState {
 public:
  explicit ChannelState(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Waits while the channel is full. False at once, or as soon as it happens,
  // when the stream has been stopped.
  bool acquire_slot() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || in_flight_ < capacity_; });
    if (stopped_) return false;
    ++in_flight_;
    return true;
  }

  void release_slot() {
    {
      std::lock_guard lock(mutex_);
      --in_flight_;
    }
    changed_.notify_all();
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

  [[nodiscard]] bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  // Blocks until the stream is stopped.
  void wait_stopped() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t capacity_;
  std::size_t in_flight_ = 0;
  bool stopped_ = false;
};

// The main thread's queue, in the order the messages were sent.
template <class Msg>
class Inbox {
 public:
  struct Entry {
    Msg message;
    std::shared_ptr<ChannelState> channel;  // null for task results and input
  };

  // Called after every push, from the pushing thread: wakes the main loop.
  void set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
  }

  void push(Msg message, std::shared_ptr<ChannelState> channel = nullptr) {
    std::function<void()> waker;
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(Entry{std::move(message), std::move(channel)});
      waker = waker_;
    }
    arrived_.notify_all();
    if (waker) waker();
  }

  // Everything pending, oldest first. Channel slots are given back here: taking a
  // message out of the inbox is what lets a waiting sender go on.
  std::deque<Entry> take_all() {
    std::deque<Entry> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(entries_);
    }
    for (auto& entry : taken)
      if (entry.channel) entry.channel->release_slot();
    return taken;
  }

  // For loops without a window (tests, benchmarks): waits until something is pending.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return !entries_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Entry> entries_;
  std::function<void()> waker_;
};

// The sending end that a stream's body receives.
template <class Msg>
class Sender {
 public:
  Sender(std::shared_ptr<Inbox<Msg>> inbox, std::shared_ptr<ChannelState> channel)
      : inbox_(std::move(inbox)), channel_(std::move(channel)) {}

  // Waits while the channel is full; false, without sending, once the stream is stopped.
  bool send(Msg message) const {
    if (!channel_->acquire_slot()) return false;
    inbox_->push(std::move(message), channel_);
    return true;
  }

  // A stream checks this at its suspension points and returns when it is set.
  [[nodiscard]] bool stopped() const { return channel_->stopped(); }

  // For a body that has nothing more to do: returns once the stream is stopped.
  void wait_stopped() const { channel_->wait_stopped(); }

 private:
  std::shared_ptr<Inbox<Msg>> inbox_;
  std::shared_ptr<ChannelState> channel_;
};

}  // namespace toolkit
