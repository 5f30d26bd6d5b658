#include "zip/overlaps.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "zip/bytes.hpp"
#include "zip/texts.hpp"

namespace quorvane::zip {
namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint64_t local_header_size = 30;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The bytes from the local header's start to the end of the entry's data.
std::pair<std::uint64_t, std::uint64_t> span_of(const platform::SharedFile& file, const Entry& entry) {
  std::uint64_t header_length = local_header_size;
  std::array<unsigned char, local_header_size> header{};
  const auto read = file.read_at(entry.local_header_offset, header.data(), header.size());
  if (read && read.value() == header.size() && le32(&header[0]) == local_header_signature)
    header_length += static_cast<std::uint64_t>(le16(&header[26])) + le16(&header[28]);
  return {entry.local_header_offset,
          saturating_add(saturating_add(entry.local_header_offset, header_length), entry.compressed_size)};
}

}  // namespace

std::optional<ArchiveError> check_overlaps(const platform::SharedFile& file, const std::vector<Entry>& entries) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  spans.reserve(entries.size());
  for (const Entry& entry : entries) spans.push_back(span_of(file, entry));
  std::sort(spans.begin(), spans.end());
  std::uint64_t covered_to = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i > 0 && spans[i].first < covered_to) return ArchiveError{ErrorKind::invalid, std::string(texts::overlapping_entries)};
    covered_to = std::max(covered_to, spans[i].second);
  }
  return std::nullopt;
}

}  // namespace quorvane::zip
