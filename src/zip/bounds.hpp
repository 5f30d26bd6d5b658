// The limits an archive must keep before anything of it is extracted. Its directory
// says how many entries it holds and how large each one is; declared sizes hold while
// writing (archive.cpp), so their sum is the most that extraction writes. Whoever
// made the archive chose those numbers: a few kilobytes can declare gigabytes.
#pragma once

#include <cstdint>
#include <span>

#include "zip/directory.hpp"
#include "zip/error.hpp"

namespace quorvane::zip {

struct Bounds {
  std::uint64_t max_entries;
  std::uint64_t max_bytes;
};

// The sum of the entries' declared sizes, held at the largest value rather than wrapped.
[[nodiscard]] std::uint64_t declared_total(std::span<const Entry> entries);

// Refuses more entries than `max_entries` ("unsupported Zip archive: Archive holds more
// entries than <n>"), then a declared total above `max_bytes` ("unsupported Zip
// archive: Archive declares more bytes than <n>").
[[nodiscard]] Result<> check_bounds(std::span<const Entry> entries, const Bounds& bounds);

// Refuses a declared total above `available` with the system's own disk-full text.
[[nodiscard]] Result<> check_fits(std::span<const Entry> entries, std::uint64_t available);

}  // namespace quorvane::zip
