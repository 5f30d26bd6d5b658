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
  std::uint64_t size;
  std::uint64_t entry_count;
};

// Sequential reads through the directory, buffered so each header is not a system
// call, and never past the directory's recorded end.
class DirectoryCursor {
 public:
  DirectoryCursor(const platform::SharedFile& file, std::uint64_t position, std::uint64_t size)
      : file_(file), position_(position), left_in_file_(size) {}

  // Bytes of the directory not yet read.
  [[nodiscard]] std::uint64_t remaining() const { return left_in_file_ + (end_ - begin_); }

  // Reads out whole; the caller has checked that the directory holds that much.
  [[nodiscard]] Result<> read(std::span<unsigned char> out) {
    while (!out.empty()) {
      if (begin_ == end_) {
        TRY(refill());
      }
      const std::size_t n = std::min(out.size(), end_ - begin_);
      std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), n, out.begin());
      begin_ += n;
      out = out.subspan(n);
    }
    return {};
  }

  [[nodiscard]] Result<> skip(std::size_t count) {
    std::array<unsigned char, 256> discard{};
    while (count > 0) {
      const std::size_t n = std::min(count, discard.size());
      TRY(read(std::span(discard).first(n)));
      count -= n;
    }
    return {};
  }

 private:
  Result<> refill() {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), left_in_file_));
    if (want == 0) return ArchiveError{ErrorKind::io, std::string(texts::read_past_end)};
    const auto result = file_.read_at(position_, buffer_.data(), want);
    if (!result) return io_error(result.error());
    const std::size_t n = result.value();
    if (n == 0) return ArchiveError{ErrorKind::io, std::string(texts::read_past_end)};
    position_ += n;
    left_in_file_ -= n;
    begin_ = 0;
    end_ = n;
    return {};
  }

  const platform::SharedFile& file_;
  std::uint64_t position_;
  std::uint64_t left_in_file_;
  std::array<unsigned char, 65536> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

Result<std::uint64_t> find_end_record(const platform::SharedFile& file, std::uint64_t file_size) {
  if (file_size < end_record_size) return invalid(texts::too_short);
  const std::uint64_t last = file_size - end_record_size;
  const std::uint64_t first = last > max_comment_size ? last - max_comment_size : 0;
  std::vector<unsigned char> tail(static_cast<std::size_t>(last - first + 4));
  TRY(read_exact(file, first, tail));
  for (std::uint64_t at = last + 1; at-- > first;) {
    if (le32(&tail[static_cast<std::size_t>(at - first)]) == end_signature) return at;
  }
  return invalid(texts::no_end_record);
}

namespace {

// The classic end record. Writers that also write ZIP64 records put all ones in
// whichever of its fields the ZIP64 end record carries instead.
struct EndRecord {
  std::uint16_t disk;
  std::uint16_t directory_disk;
  std::uint16_t entries_on_disk;
  std::uint32_t directory_size;
  std::uint32_t directory_offset;
};

struct Zip64EndRecord {
  std::uint64_t at;       // where it really is in the file
  std::uint64_t nominal;  // where the locator says it is: the difference is data in front of the archive
  std::uint32_t disk;
  std::uint32_t directory_disk;
  std::uint64_t entries;
  std::uint64_t directory_size;
  std::uint64_t directory_offset;
};

// The ZIP64 end record lies at or after the place its locator names (data in front
// of the archive shifts everything forward) and no later than 60 bytes before the end
// record; extensible data after its fixed fields may stand between it and the
// locator. It is searched for from the end down, so the record nearest the locator
// wins over a signature that happens to stand in an entry's name or data.
Result<std::optional<Zip64EndRecord>> find_zip64_end_record(const platform::SharedFile& file, std::uint64_t nominal,
                                                            std::uint64_t upper_bound) {
  constexpr std::uint64_t fixed_size = 56;
  constexpr std::uint64_t window = 65536;
  std::vector<unsigned char> chunk;
  // Windows overlap by three bytes so that a signature across a window edge is seen.
  for (std::uint64_t high = upper_bound + 1; high > nominal;) {
    const std::uint64_t low = high - nominal > window ? high - window : nominal;
    chunk.resize(static_cast<std::size_t>(high - low + 3));
    TRY(read_exact(file, low, chunk));
    for (std::uint64_t at = high; at-- > low;) {
      const unsigned char* record_start = &chunk[static_cast<std::size_t>(at - low)];
      if (le32(record_start) != zip64_end_signature) continue;
      std::array<unsigned char, fixed_size> record{};
      TRY(read_exact(file, at, record));
      return std::optional<Zip64EndRecord>(Zip64EndRecord{at, nominal, le32(&record[16]), le32(&record[20]),
                                                          le64(&record[32]), le64(&record[40]), le64(&record[48])});
    }
    high = low;
  }
  return std::optional<Zip64EndRecord>();
}

Result<DirectoryLocation> locate_directory(const platform::SharedFile& file) {
  const auto size_result = file.size();
  if (!size_result) return io_error(size_result.error());
  const std::uint64_t file_size = size_result.value();

  const std::uint64_t end_at = TRY(find_end_record(file, file_size));

  // Read again on its own: the file may be changing under us while a download finishes.
  std::array<unsigned char, end_record_size> bytes{};
  TRY(read_exact(file, end_at, bytes));
  if (le32(&bytes[0]) != end_signature) return invalid(texts::end_record_changed);
  const EndRecord end{le16(&bytes[4]), le16(&bytes[6]), le16(&bytes[8]), le32(&bytes[12]), le32(&bytes[16])};

  // Disk numbers are judged as they are met, before any ZIP64 record is looked for:
  // an archive of several disks is refused as such, not as a damaged ZIP64 archive.
  // All ones in the end record stands for the number the ZIP64 end record carries.
  constexpr std::uint16_t in_zip64_record = 0xFFFF;
  const auto known = [](std::uint16_t field) { return field != in_zip64_record; };
  if (known(end.disk) && known(end.directory_disk) && end.disk != end.directory_disk)
    return unsupported(texts::multi_disk);

  // The locator, if there is one, lies directly before the end record.
  std::optional<Zip64EndRecord> zip64;
  std::uint32_t locator_disk = 0;
  if (end_at >= zip64_locator_size) {
    const std::uint64_t locator_at = end_at - zip64_locator_size;
    std::array<unsigned char, zip64_locator_size> locator{};
    TRY(read_exact(file, locator_at, locator));
    if (le32(&locator[0]) == zip64_locator_signature) {
      locator_disk = le32(&locator[4]);
      if ((known(end.disk) && locator_disk != end.disk) ||
          (known(end.directory_disk) && locator_disk != end.directory_disk))
        return unsupported(texts::multi_disk);
      if (end_at < zip64_records_size) return invalid(texts::zip64_end_too_early);
      // A locator promises a ZIP64 end record: an archive without one is refused, as
      // Info-ZIP unzip refuses it, even when the plain record could stand on its own.
      zip64 = TRY(find_zip64_end_record(file, le64(&locator[8]), end_at - zip64_records_size));
      if (!zip64) return invalid(texts::no_zip64_end_record);
    }
  }

  if (!zip64) {
    if (end.disk != end.directory_disk) return unsupported(texts::multi_disk);
    if (end_at < end.directory_size || end_at - end.directory_size < end.directory_offset)
      return invalid(texts::bad_directory_bounds);
    const std::uint64_t archive_offset = end_at - end.directory_size - end.directory_offset;
    return DirectoryLocation{archive_offset, end.directory_offset + archive_offset, end.directory_size,
                             end.entries_on_disk};
  }

  // A field of the classic record that is not all ones must still name the same disk.
  const std::uint32_t disk = end.disk == 0xFFFF ? zip64->disk : end.disk;
  const std::uint32_t directory_disk = end.directory_disk == 0xFFFF ? zip64->directory_disk : end.directory_disk;
  if (disk != zip64->disk || directory_disk != zip64->directory_disk || zip64->disk != zip64->directory_disk ||
      locator_disk != zip64->disk)
    return unsupported(texts::multi_disk);

  const std::uint64_t archive_offset = zip64->at - zip64->nominal;
  if (zip64->directory_offset > UINT64_MAX - archive_offset) return invalid(texts::bad_directory_bounds);
  const std::uint64_t start = zip64->directory_offset + archive_offset;
  if (start > static_cast<std::uint64_t>(LLONG_MAX)) return invalid(texts::directory_unreachable);
  if (start > zip64->at || zip64->at - start < zip64->directory_size) return invalid(texts::bad_directory_bounds);
  return DirectoryLocation{archive_offset, start, zip64->directory_size, zip64->entries};
}

// The extra fields the reader understands: ZIP64 sizes and offset, and the AES header.
// A field cut short by the end of the extra data ends the parsing without an error,
// as other readers do; what it would have said stays unset.
Result<> parse_extra_fields(std::span<const unsigned char> extra, Entry& entry) {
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
      if (entry.uncompressed_size == zip64_marker && !take64(entry.uncompressed_size)) return {};
      if (entry.compressed_size == zip64_marker && !take64(entry.compressed_size)) return {};
      if (entry.local_header_offset == zip64_marker && !take64(entry.local_header_offset)) return {};
    } else if (id == 0x9901) {
      if (length != 7) return unsupported(texts::aes_field_length);
      if (field.size() < 7) return {};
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
  return {};
}

Result<Entry> read_central_header(DirectoryCursor& cursor, std::uint64_t archive_offset) {
  // A header that does not fit in what is left of the recorded directory is a
  // damaged directory, whatever lies after it in the file.
  if (cursor.remaining() < central_header_size) return invalid(texts::bad_directory_header);
  std::array<unsigned char, central_header_size> fixed{};
  TRY(cursor.read(fixed));
  if (le32(&fixed[0]) != central_header_signature) return invalid(texts::bad_directory_header);

  Entry entry;
  const std::uint16_t version_made_by = le16(&fixed[4]);
  entry.flags = le16(&fixed[8]);
  entry.method = le16(&fixed[10]);
  entry.crc32 = le32(&fixed[16]);
  entry.compressed_size = le32(&fixed[20]);
  entry.uncompressed_size = le32(&fixed[24]);
  const std::uint16_t name_length = le16(&fixed[28]);
  const std::uint16_t extra_length = le16(&fixed[30]);
  const std::uint16_t comment_length = le16(&fixed[32]);
  entry.local_header_offset = le32(&fixed[42]);
  if (cursor.remaining() < std::uint64_t{name_length} + extra_length + comment_length)
    return invalid(texts::bad_directory_header);

  std::vector<unsigned char> raw_name(name_length);
  TRY(cursor.read(raw_name));
  std::vector<unsigned char> extra(extra_length);
  TRY(cursor.read(extra));
  TRY(cursor.skip(comment_length));

  entry.name = decode_entry_name({.bytes = std::string_view(reinterpret_cast<const char*>(raw_name.data()), raw_name.size()),
                                  .flags = entry.flags,
                                  .version_made_by = version_made_by,
                                  .extra = extra});

  TRY(parse_extra_fields(extra, entry));
  if (entry.method == aes_method && !entry.has_aes_field) return invalid(texts::aes_without_field);
  if (entry.local_header_offset > UINT64_MAX - archive_offset) return invalid(texts::header_offset_too_large);
  entry.local_header_offset += archive_offset;
  return entry;
}

}  // namespace

Result<std::vector<Entry>> read_directory(const platform::SharedFile& file) {
  const DirectoryLocation location = TRY(locate_directory(file));
  if (location.start > static_cast<std::uint64_t>(LLONG_MAX)) return invalid(texts::directory_unreachable);

  DirectoryCursor cursor(file, location.start, location.size);
  std::vector<Entry> entries;
  // The count comes from the archive: grow with what is really there, never reserve it up front.
  for (std::uint64_t i = 0; i < location.entry_count; ++i) {
    // More entries counted than the directory holds.
    if (cursor.remaining() == 0) return invalid(texts::bad_directory_bounds);
    entries.push_back(TRY(read_central_header(cursor, location.archive_offset)));
  }
  // Fewer counted than it holds: the rest would be dropped without a word.
  if (cursor.remaining() != 0) return invalid(texts::bad_directory_bounds);
  return entries;
}

}  // namespace quorvane::zip
