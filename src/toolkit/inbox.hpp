// Messages on their way from the executor's threads to the main thread, and the
// bounded channels through which streams send them.
#pragma once

#include <chrono>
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

  enum class Slot { refused, taken, last_taken };

  // Waits while the channel is full. Refused at once, or as soon as it happens,
  // when the stream has been stopped; `last_taken` when this slot fills the channel.
  Slot acquire_slot() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || in_flight_ < capacity_; });
    if (stopped_) return Slot::refused;
    ++in_flight_;
    return in_flight_ == capacity_ ? Slot::last_taken : Slot::taken;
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

  // Called from the pushing thread when a push finds the inbox empty: wakes the main
  // loop. Pushes onto a non-empty inbox need no wake, since the loop takes everything
  // pending at once; a stream sending per chunk would otherwise post one window event
  // per chunk.
  void set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
  }

  // `fills_channel`: this message takes its channel's last slot, so its sender will
  // wait for the loop from now on.
  void push(Msg message, std::shared_ptr<ChannelState> channel = nullptr, bool fills_channel = false) {
    std::function<void()> waker;
    {
      std::lock_guard lock(mutex_);
      const bool was_empty = entries_.empty();
      const bool from_stream = channel != nullptr;
      entries_.push_back(Entry{std::move(message), std::move(channel)});
      const bool take_now = !from_stream || fills_channel;
      if (!was_empty && (!take_now || take_now_)) return;
      take_now_ = take_now_ || take_now;
      if (was_empty) waker = waker_;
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
      take_now_ = false;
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

  // Called by the loop once it is awake, before taking the pending messages: while
  // only streams' messages are pending, gives the streams up to `limit` to send
  // more, so that one turn of the loop takes many of them. A stream delivering a
  // message per network chunk would otherwise cost a thread wake-up and a turn of
  // the loop per chunk, which slows the transfer itself. Returns at once when
  // nothing is pending, when input or a task's result is pending, and as soon as a
  // stream's channel is full: no sender is ever kept waiting by this.
  template <class Rep, class Period>
  void gather(std::chrono::duration<Rep, Period> limit) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return entries_.empty() || take_now_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Entry> entries_;
  std::function<void()> waker_;
  bool take_now_ = false;  // something pending must not wait for `gather`'s limit
};

// The sending end that a stream's body receives.
template <class Msg>
class Sender {
 public:
  Sender(std::shared_ptr<Inbox<Msg>> inbox, std::shared_ptr<ChannelState> channel)
      : inbox_(std::move(inbox)), channel_(std::move(channel)) {}

  // Waits while the channel is full; false, without sending, once the stream is stopped.
  bool send(Msg message) const {
    const auto slot = channel_->acquire_slot();
    if (slot == ChannelState::Slot::refused) return false;
    inbox_->push(std::move(message), channel_, slot == ChannelState::Slot::last_taken);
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
