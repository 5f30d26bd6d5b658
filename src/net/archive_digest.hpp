// The SHA-256 of the archive as the download writes it, taken beside the transfer: a
// thread of its own reads back what has been written, from the system's cache, and
// hashes it, while the receiving thread only says how far the file has grown.
// Hashed in line, the digest cost a third of the download's speed, and even copying
// each piece aside for another thread to hash cost the receiving thread, which is
// bound by one core (decryption and the writes), 6 % of its speed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sha256.hpp"
#include "platform/shared_file.hpp"

namespace quorvane::net {

class ArchiveDigest {
 public:
  // Reads the file through `reader` (SharedFile::reader() of the handle the download
  // writes with); without one, there is no digest.
  explicit ArchiveDigest(platform::SharedFile reader);
  ArchiveDigest(const ArchiveDigest&) = delete;
  ArchiveDigest& operator=(const ArchiveDigest&) = delete;
  ~ArchiveDigest();

  // `size` more bytes have been written at the file's end.
  void written(std::size_t size);
  // The digest of everything written (empty when it could not be read back); call
  // written() no more after it.
  [[nodiscard]] std::string finish();

 private:
  void hash_written();
  void stop();

  platform::SharedFile reader_;
  platform::Sha256 hash_;  // used by the hashing thread alone until it has ended
  std::atomic<std::uint64_t> written_{0};
  std::uint64_t told_ = 0;  // the receiving thread's: how far the hashing thread was last woken for
  std::mutex mutex_;
  std::condition_variable changed_;
  bool finishing_ = false;
  bool quit_ = false;
  bool failed_ = false;  // set by the hashing thread; read once it has ended
  std::thread hasher_;
};

}  // namespace quorvane::net
