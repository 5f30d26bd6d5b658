// The SHA-256 of the archive as the download writes it, taken beside the transfer:
// the receiving thread only copies each piece into a block, and a thread of its own
// hashes the full blocks. Hashed in line, the digest cost a third of the download's
// speed, since receiving is bound by one core (decryption and the writes).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sha256.hpp"

namespace quorvane::net {

class ArchiveDigest {
 public:
  ArchiveDigest();
  ArchiveDigest(const ArchiveDigest&) = delete;
  ArchiveDigest& operator=(const ArchiveDigest&) = delete;
  ~ArchiveDigest();

  void add(const char* bytes, std::size_t size);
  // The digest of everything added (empty when hashing failed); add nothing after it.
  [[nodiscard]] std::string finish();

 private:
  void hand_over();  // the filled block to the hashing thread, once it is free
  void hash_blocks();
  void stop();

  platform::Sha256 hash_;  // used by the hashing thread alone until it has ended
  std::vector<char> filling_, hashing_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool block_waiting_ = false;
  bool quit_ = false;
  std::thread hasher_;
};

}  // namespace quorvane::net
