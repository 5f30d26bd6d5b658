#include "zip/overlaps.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "zip/local_header.hpp"
#include "zip/records.hpp"
#include "zip/texts.hpp"

namespace quorvane::zip {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The bytes from the local header's start to the end of the entry's data. A header
// that cannot be read counts with its fixed part alone: the extraction reports it,
// in the entries' order.
std::pair<std::uint64_t, std::uint64_t> span_of(const platform::SharedFile& file, const Entry& entry) {
  const auto header_length = local_header_length(file, entry);
  const std::uint64_t length = header_length ? header_length.value() : records::LocalHeader::size;
  return {entry.local_header_offset,
          saturating_add(saturating_add(entry.local_header_offset, length), entry.compressed_size)};
}

}  // namespace

Result<> check_overlaps(const platform::SharedFile& file, const std::vector<Entry>& entries) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  spans.reserve(entries.size());
  for (const Entry& entry : entries) spans.push_back(span_of(file, entry));
  std::sort(spans.begin(), spans.end());
  std::uint64_t covered_to = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i > 0 && spans[i].first < covered_to) return ArchiveError{ErrorKind::invalid, std::string(texts::overlapping_entries)};
    covered_to = std::max(covered_to, spans[i].second);
  }
  return {};
}

}  // namespace quorvane::zip
