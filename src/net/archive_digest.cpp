#include "net/archive_digest.hpp"

#include <algorithm>
#include <span>
#include <system_error>
#include <vector>

namespace quorvane::net {
namespace {

// Read back and hashed at a time, and how much the file grows before the hashing
// thread is woken: few wake-ups, and what is read is still in the cache.
constexpr std::size_t block_size = 1024 * 1024;

}  // namespace

ArchiveDigest::ArchiveDigest(platform::SharedFile reader) : reader_(std::move(reader)) {
  failed_ = !reader_.is_open();
  if (failed_) return;
  try {
    hasher_ = std::thread([this] { hash_written(); });
  } catch (const std::system_error&) {
    failed_ = true;
  }
}

ArchiveDigest::~ArchiveDigest() { stop(); }

void ArchiveDigest::written(std::size_t size) {
  const std::uint64_t now = written_.load(std::memory_order_relaxed) + size;
  written_.store(now, std::memory_order_release);
  if (now - told_ < block_size) return;
  told_ = now;
  // Under the lock: a hashing thread about to wait has either seen the new length or
  // is waiting already, and is woken.
  std::lock_guard lock(mutex_);
  changed_.notify_one();
}

std::string ArchiveDigest::finish() {
  if (hasher_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
    }
    changed_.notify_one();
    hasher_.join();
  }
  if (failed_) return {};
  return hash_.finish();
}

void ArchiveDigest::hash_written() {
  std::vector<unsigned char> block(block_size);
  std::uint64_t hashed = 0;
  for (;;) {
    bool last = false;
    std::uint64_t end = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        return quit_ || finishing_ || written_.load(std::memory_order_acquire) - hashed >= block_size;
      });
      if (quit_) return;
      last = finishing_;
      end = written_.load(std::memory_order_acquire);
    }
    while (hashed < end) {
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, end - hashed));
      const std::span<unsigned char> piece(block.data(), size);
      if (!reader_.read_exact_at(hashed, piece)) {
        failed_ = true;
        return;
      }
      hash_.add(piece.data(), piece.size());
      hashed += size;
    }
    if (last) return;
  }
}

void ArchiveDigest::stop() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_one();
  if (hasher_.joinable()) hasher_.join();
}

}  // namespace quorvane::net
