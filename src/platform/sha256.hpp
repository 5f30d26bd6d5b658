// SHA-256 of a stream of bytes, fed piece by piece: the version record names its
// archive by this digest, and the download computes it on the bytes as it writes
// them, so that the archive is not read a second time to be compared.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/result.hpp"
#include "platform/shared_file.hpp"

namespace platform {

class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void add(const void* bytes, std::size_t size);
  // The digest of everything added, as 64 lowercase hexadecimal digits; empty when the
  // system's hashing failed on the way. Ends the hash: add nothing after it.
  [[nodiscard]] std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of the whole file, read through the caller's handle from its first byte
// to its end.
[[nodiscard]] Result<std::string> sha256_of_file(const SharedFile& file);

}  // namespace platform
