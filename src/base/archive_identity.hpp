// What names one setup archive: its length and its SHA-256. The version record may
// announce it, and the download measures what it wrote; the hand-off compares the two.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane::base {

struct ArchiveIdentity {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lowercase hexadecimal digits

  friend bool operator==(const ArchiveIdentity&, const ArchiveIdentity&) = default;
};

}  // namespace quorvane::base
