#include "net/archive_digest.hpp"

#include <algorithm>

namespace quorvane::net {
namespace {

// Large enough that handing blocks over costs nothing beside the hash, small enough
// that the two blocks do not count in the download's memory.
constexpr std::size_t block_size = 256 * 1024;

}  // namespace

ArchiveDigest::ArchiveDigest() : hasher_([this] { hash_blocks(); }) {
  filling_.reserve(block_size);
  hashing_.reserve(block_size);
}

ArchiveDigest::~ArchiveDigest() { stop(); }

void ArchiveDigest::add(const char* bytes, std::size_t size) {
  while (size > 0) {
    const std::size_t taken = std::min(size, block_size - filling_.size());
    filling_.insert(filling_.end(), bytes, bytes + taken);
    bytes += taken;
    size -= taken;
    if (filling_.size() == block_size) hand_over();
  }
}

std::string ArchiveDigest::finish() {
  if (!filling_.empty()) hand_over();
  stop();
  return hash_.finish();
}

void ArchiveDigest::hand_over() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !block_waiting_; });
  filling_.swap(hashing_);
  block_waiting_ = true;
  changed_.notify_all();
  filling_.clear();
}

void ArchiveDigest::hash_blocks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return block_waiting_ || quit_; });
    if (!block_waiting_) return;
    lock.unlock();
    hash_.add(hashing_.data(), hashing_.size());
    lock.lock();
    block_waiting_ = false;
    changed_.notify_all();
  }
}

void ArchiveDigest::stop() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (hasher_.joinable()) hasher_.join();
}

}  // namespace quorvane::net
