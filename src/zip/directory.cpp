#include "zip/directory.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <span>

#include "zip/bytes.hpp"
#include "zip/io_errors.hpp"
#include "zip/names.hpp"
#include "zip/texts.hpp"

namespace quorvane::zip {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;

constexpr std::uint64_t end_record_size = 22;
constexpr std::uint64_t max_comment_size = 0xFFFF;
constexpr std::uint64_t zip64_locator_size = 20;
// A ZIP64 end record (56 bytes at least) and its locator (20) must fit in front of the end record.
constexpr std::uint64_t zip64_records_size = 60;
constexpr std::uint64_t central_header_size = 46;
constexpr std::uint32_t zip64_marker = 0xFFFFFFFF;
constexpr std::uint16_t aes_method = 99;

ArchiveError invalid(std::string_view text) { return {ErrorKind::invalid, std::string(text)}; }
ArchiveError unsupported(std::string_view text) { return {ErrorKind::unsupported, std::string(text)}; }

// Where the entries' recorded offsets point, and by how much they are off.
struct DirectoryLocation {
  std::uint64_t archive_offset;  // length of any data in front of the archive
  std::uint64_t start;
  std::uint64_t entry_count;
};

// Sequential reads through the directory, buffered so each header is not a system call.
class DirectoryCursor {
 public:
  DirectoryCursor(const platform::SharedFile& file, std::uint64_t position) : file_(file), position_(position) {}

  [[nodiscard]] std::optional<ArchiveError> read(std::span<unsigned char> out) {
    while (!out.empty()) {
      if (begin_ == end_) {
        if (auto failure = refill()) return failure;
      }
      const std::size_t n = std::min(out.size(), end_ - begin_);
      std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), n, out.begin());
      begin_ += n;
      out = out.subspan(n);
    }
    return std::nullopt;
  }

  [[nodiscard]] std::optional<ArchiveError> skip(std::size_t count) {
    std::array<unsigned char, 256> discard{};
    while (count > 0) {
      const std::size_t n = std::min(count, discard.size());
      if (auto failure = read(std::span(discard).first(n))) return failure;
      count -= n;
    }
    return std::nullopt;
  }

 private:
  std::optional<ArchiveError> refill() {
    const auto result = file_.read_at(position_, buffer_.data(), buffer_.size());
    if (!result) return io_error(result.error());
    const std::size_t n = result.value();
    if (n == 0) return ArchiveError{ErrorKind::io, std::string(texts::read_past_end)};
    position_ += n;
    begin_ = 0;
    end_ = n;
    return std::nullopt;
  }

  const platform::SharedFile& file_;
  std::uint64_t position_;
  std::array<unsigned char, 65536> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// The end record nearest the end of the file, within the reach of the longest comment.
std::variant<std::uint64_t, ArchiveError> find_end_record(const platform::SharedFile& file, std::uint64_t file_size) {
  if (file_size < end_record_size) return invalid(texts::too_short);
  const std::uint64_t last = file_size - end_record_size;
  const std::uint64_t first = last > max_comment_size ? last - max_comment_size : 0;
  std::vector<unsigned char> tail(static_cast<std::size_t>(last - first + 4));
  if (auto failure = read_exact(file, first, tail)) return *failure;
  for (std::uint64_t at = last + 1; at-- > first;) {
    if (le32(&tail[static_cast<std::size_t>(at - first)]) == end_signature) return at;
  }
  return invalid(texts::no_end_record);
}

// Searches forward from where the locator says the ZIP64 end record is; any
// difference is the length of data in front of the archive.
std::variant<std::uint64_t, ArchiveError> find_zip64_end_record(const platform::SharedFile& file, std::uint64_t nominal,
                                                                std::uint64_t last) {
  std::vector<unsigned char> chunk(65536 + 3);
  std::uint64_t at = nominal;
  while (at <= last) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), last - at + 4));
    const auto result = file.read_at(at, chunk.data(), want);
    if (!result) return io_error(result.error());
    const std::size_t got = result.value();
    if (got < 4) break;
    for (std::size_t i = 0; i + 4 <= got; ++i) {
      if (le32(&chunk[i]) == zip64_end_signature) return at + i;
    }
    at += got - 3;
  }
  return invalid(texts::no_zip64_end_record);
}

std::variant<DirectoryLocation, ArchiveError> locate_directory(const platform::SharedFile& file) {
  const auto size_result = file.size();
  if (!size_result) return io_error(size_result.error());
  const std::uint64_t file_size = size_result.value();

  const auto found = find_end_record(file, file_size);
  if (const auto* failure = std::get_if<ArchiveError>(&found)) return *failure;
  const std::uint64_t end_at = std::get<std::uint64_t>(found);

  // Read again on its own: the file may be changing under us while a download finishes.
  std::array<unsigned char, end_record_size> end{};
  if (auto failure = read_exact(file, end_at, end)) return *failure;
  if (le32(&end[0]) != end_signature) return invalid(texts::end_record_changed);
  const std::uint16_t disk_number = le16(&end[4]);
  const std::uint16_t directory_disk = le16(&end[6]);
  const std::uint16_t entries_on_disk = le16(&end[8]);
  const std::uint32_t directory_size = le32(&end[12]);
  const std::uint32_t directory_offset = le32(&end[16]);
  if (disk_number != directory_disk) return unsupported(texts::multi_disk);

  std::optional<std::array<unsigned char, zip64_locator_size>> locator;
  if (end_at >= zip64_locator_size) {
    std::array<unsigned char, zip64_locator_size> bytes{};
    if (auto failure = read_exact(file, end_at - zip64_locator_size, bytes)) return *failure;
    if (le32(&bytes[0]) == zip64_locator_signature) locator = bytes;
  }

  if (!locator) {
    if (end_at < directory_size || end_at - directory_size < directory_offset) return invalid(texts::bad_directory_bounds);
    const std::uint64_t archive_offset = end_at - directory_size - directory_offset;
    return DirectoryLocation{archive_offset, directory_offset + archive_offset, entries_on_disk};
  }

  const std::uint32_t locator_disk = le32(&(*locator)[4]);
  const std::uint64_t zip64_end_nominal = le64(&(*locator)[8]);
  if (disk_number != locator_disk) return unsupported(texts::multi_disk);
  if (end_at < zip64_records_size) return invalid(texts::zip64_end_too_early);

  const auto zip64_found = find_zip64_end_record(file, zip64_end_nominal, end_at - zip64_records_size);
  if (const auto* failure = std::get_if<ArchiveError>(&zip64_found)) return *failure;
  const std::uint64_t zip64_end_at = std::get<std::uint64_t>(zip64_found);
  std::array<unsigned char, 56> record{};
  if (auto failure = read_exact(file, zip64_end_at, record)) return *failure;
  const std::uint32_t zip64_disk = le32(&record[16]);
  const std::uint32_t zip64_directory_disk = le32(&record[20]);
  const std::uint64_t zip64_entries = le64(&record[32]);
  const std::uint64_t zip64_directory_offset = le64(&record[48]);
  if (zip64_disk != zip64_directory_disk) return unsupported(texts::multi_disk);

  const std::uint64_t archive_offset = zip64_end_at - zip64_end_nominal;
  if (zip64_directory_offset > UINT64_MAX - archive_offset) return invalid(texts::bad_directory_bounds);
  return DirectoryLocation{archive_offset, zip64_directory_offset + archive_offset, zip64_entries};
}

// The extra fields the reader understands: ZIP64 sizes and offset, and the AES header.
// A field cut short by the end of the extra data ends the parsing without an error,
// as other readers do; what it would have said stays unset.
std::optional<ArchiveError> parse_extra_fields(std::span<const unsigned char> extra, Entry& entry) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint16_t id = le16(&extra[at]);
    const std::uint16_t length = le16(&extra[at + 2]);
    at += 4;
    const std::span<const unsigned char> field = extra.subspan(at, std::min<std::size_t>(length, extra.size() - at));
    if (id == 0x0001) {
      std::size_t used = 0;
      auto take64 = [&](std::uint64_t& value) {
        if (used + 8 > field.size()) return false;
        value = le64(&field[used]);
        used += 8;
        return true;
      };
      if (entry.uncompressed_size == zip64_marker && !take64(entry.uncompressed_size)) return std::nullopt;
      if (entry.compressed_size == zip64_marker && !take64(entry.compressed_size)) return std::nullopt;
      if (entry.local_header_offset == zip64_marker && !take64(entry.local_header_offset)) return std::nullopt;
    } else if (id == 0x9901) {
      if (length != 7) return unsupported(texts::aes_field_length);
      if (field.size() < 7) return std::nullopt;
      const std::uint16_t vendor_version = le16(&field[0]);
      const std::uint16_t vendor = le16(&field[2]);
      const unsigned char strength = field[4];
      if (vendor != 0x4541) return invalid(texts::aes_vendor);  // "AE"
      if (vendor_version != 1 && vendor_version != 2) return invalid(texts::aes_vendor_version);
      if (strength < 1 || strength > 3) return invalid(texts::aes_strength);
      entry.has_aes_field = true;
      entry.method = le16(&field[5]);
    }
    at += length;
  }
  return std::nullopt;
}

std::variant<Entry, ArchiveError> read_central_header(DirectoryCursor& cursor, std::uint64_t archive_offset) {
  std::array<unsigned char, central_header_size> fixed{};
  if (auto failure = cursor.read(fixed)) return *failure;
  if (le32(&fixed[0]) != central_header_signature) return invalid(texts::bad_directory_header);

  Entry entry;
  entry.flags = le16(&fixed[8]);
  entry.method = le16(&fixed[10]);
  entry.crc32 = le32(&fixed[16]);
  entry.compressed_size = le32(&fixed[20]);
  entry.uncompressed_size = le32(&fixed[24]);
  const std::uint16_t name_length = le16(&fixed[28]);
  const std::uint16_t extra_length = le16(&fixed[30]);
  const std::uint16_t comment_length = le16(&fixed[32]);
  entry.local_header_offset = le32(&fixed[42]);

  std::vector<unsigned char> raw_name(name_length);
  if (auto failure = cursor.read(raw_name)) return *failure;
  std::vector<unsigned char> extra(extra_length);
  if (auto failure = cursor.read(extra)) return *failure;
  if (auto failure = cursor.skip(comment_length)) return *failure;

  const bool name_is_utf8 = (entry.flags & 0x0800) != 0;
  entry.name = decode_entry_name(std::string_view(reinterpret_cast<const char*>(raw_name.data()), raw_name.size()),
                                 name_is_utf8);

  if (auto failure = parse_extra_fields(extra, entry)) return *failure;
  if (entry.method == aes_method && !entry.has_aes_field) return invalid(texts::aes_without_field);
  if (entry.local_header_offset > UINT64_MAX - archive_offset) return invalid(texts::header_offset_too_large);
  entry.local_header_offset += archive_offset;
  return entry;
}

}  // namespace

std::variant<std::vector<Entry>, ArchiveError> read_directory(const platform::SharedFile& file) {
  const auto located = locate_directory(file);
  if (const auto* failure = std::get_if<ArchiveError>(&located)) return *failure;
  const DirectoryLocation location = std::get<DirectoryLocation>(located);
  if (location.start > static_cast<std::uint64_t>(LLONG_MAX)) return invalid(texts::directory_unreachable);

  DirectoryCursor cursor(file, location.start);
  std::vector<Entry> entries;
  // The count comes from the archive: grow with what is really there, never reserve it up front.
  for (std::uint64_t i = 0; i < location.entry_count; ++i) {
    auto entry = read_central_header(cursor, location.archive_offset);
    if (auto* failure = std::get_if<ArchiveError>(&entry)) return std::move(*failure);
    entries.push_back(std::move(std::get<Entry>(entry)));
  }
  return entries;
}

}  // namespace quorvane::zip
