#include "zip/bounds.hpp"

#include <limits>
#include <string>

#include "zip/io_errors.hpp"
#include "zip/texts.hpp"

namespace quorvane::zip {

std::uint64_t declared_total(std::span<const Entry> entries) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  for (const Entry& entry : entries) total = entry.uncompressed_size > most - total ? most : total + entry.uncompressed_size;
  return total;
}

Result<> check_bounds(std::span<const Entry> entries, const Bounds& bounds) {
  if (entries.size() > bounds.max_entries)
    return ArchiveError{ErrorKind::unsupported, std::string(texts::too_many_entries) + std::to_string(bounds.max_entries)};
  if (declared_total(entries) > bounds.max_bytes)
    return ArchiveError{ErrorKind::unsupported, std::string(texts::too_large) + std::to_string(bounds.max_bytes)};
  return {};
}

Result<> check_fits(std::span<const Entry> entries, std::uint64_t available) {
  if (declared_total(entries) > available) return io_error(platform::disk_full_error());
  return {};
}

}  // namespace quorvane::zip
