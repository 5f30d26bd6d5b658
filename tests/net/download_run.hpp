// Runs the download stream on a thread of its own with a real bounded channel, the
// way the runtime runs a subscription, and collects what it sends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/download.hpp"
#include "toolkit/inbox.hpp"

namespace quorvane::net::testing {

// One message of the stream: a progress text, or the end.
struct Sent {
  bool finished = false;
  std::string text;
  friend bool operator==(const Sent&, const Sent&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << (s.finished ? std::string("finished") : "progress " + s.text);
  }
};

inline Sent progress(std::string text) { return Sent{false, std::move(text)}; }
inline Sent finished() { return Sent{true, {}}; }

class DownloadRun {
 public:
  // With `draining`, messages are taken out of the channel as they come, as the
  // window's loop does; without, the channel fills up until start_draining(). With
  // `largest`, that limit instead of the build's.
  DownloadRun(std::string url, std::string path, std::size_t buffer = 100, bool draining = true,
              std::optional<std::uint64_t> largest = std::nullopt)
      : inbox_(std::make_shared<toolkit::Inbox<Sent>>()), channel_(std::make_shared<toolkit::ChannelState>(buffer)) {
    body_ = std::thread([this, url = std::move(url), path = std::move(path), largest] {
      toolkit::Sender<Sent> sender(inbox_, channel_);
      const DownloadOutput output{
          [&](std::string text) { return sender.send(progress(std::move(text))); },
          [&] { return sender.send(finished()); },
          [&] { return sender.stopped(); },
          [&] {
            set_flag(idle_);
            sender.wait_stopped();
          },
          [&](const FailureCause& cause) {
            std::lock_guard lock(mutex_);
            causes_.push_back(cause);
          },
          [&](base::ArchiveIdentity identity) {
            std::lock_guard lock(mutex_);
            written_ = std::move(identity);
          },
      };
      if (largest)
        download_setup_archive(url, path, output, *largest);
      else
        download_setup_archive(url, path, output);
      set_flag(returned_);
    });
    if (draining) start_draining();
  }

  ~DownloadRun() {
    channel_->stop();
    body_.join();
    stop_draining();
  }

  void start_draining() {
    consumer_ = std::thread([this] {
      for (;;) {
        inbox_->wait_for(std::chrono::milliseconds(20));
        auto taken = inbox_->take_all();
        std::lock_guard lock(mutex_);
        for (auto& entry : taken) taken_.push_back(std::move(entry.message));
        changed_.notify_all();
        if (quit_) return;
      }
    });
  }

  bool wait_messages(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return taken_.size() >= count; });
  }

  // True once the loop has taken the end message.
  bool wait_finished(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return !taken_.empty() && taken_.back().finished; });
  }

  // True once the stream has nothing more to do and waits to be dropped.
  bool wait_idle(std::chrono::milliseconds limit = std::chrono::seconds(20)) { return wait_flag(idle_, limit); }

  // Drops the stream, as the runtime does with a subscription no longer asked for;
  // true when the body returned within the limit.
  bool drop(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    channel_->stop();
    return wait_flag(returned_, limit);
  }

  // What the loop has taken so far (after start_draining, what the consumer took).
  [[nodiscard]] std::vector<Sent> messages() {
    std::lock_guard lock(mutex_);
    return taken_;
  }

  // Why the stream said the download failed, stopped or ended short.
  [[nodiscard]] std::vector<FailureCause> causes() {
    std::lock_guard lock(mutex_);
    return causes_;
  }

  // What the stream said the file holds, if it said so.
  [[nodiscard]] std::optional<base::ArchiveIdentity> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

  // Without a consumer: takes what waits in the channel now.
  [[nodiscard]] std::size_t take_waiting() { return inbox_->take_all().size(); }

 private:
  void set_flag(bool& flag) {
    std::lock_guard lock(mutex_);
    flag = true;
    changed_.notify_all();
  }

  bool wait_flag(const bool& flag, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return flag; });
  }

  void stop_draining() {
    if (!consumer_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    consumer_.join();
  }

  std::shared_ptr<toolkit::Inbox<Sent>> inbox_;
  std::shared_ptr<toolkit::ChannelState> channel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Sent> taken_;
  std::vector<FailureCause> causes_;
  std::optional<base::ArchiveIdentity> written_;
  bool idle_ = false;
  bool returned_ = false;
  bool quit_ = false;
  std::thread body_;
  std::thread consumer_;
};

}  // namespace quorvane::net::testing
