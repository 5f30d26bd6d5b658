#include "zip/directory.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <span>

#include "zip/io_errors.hpp"
#include "zip/names.hpp"
#include "zip/records.hpp"
#include "zip/texts.hpp"

namespace quorvane::zip {
namespace {

using records::read;

// A ZIP64 end record (56 bytes at least) and its locator (20) must fit in front of the end record.
constexpr std::uint64_t zip64_records_size = 60;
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
  using records::EndRecord;
  if (file_size < EndRecord::size) return invalid(texts::too_short);
  const std::uint64_t last = file_size - EndRecord::size;
  const std::uint64_t first = last > EndRecord::longest_comment ? last - EndRecord::longest_comment : 0;
  std::vector<unsigned char> tail(static_cast<std::size_t>(last - first + 4));
  TRY(read_exact(file, first, tail));
  for (std::uint64_t at = last + 1; at-- > first;) {
    if (records::starts<EndRecord>(std::span(tail).subspan(static_cast<std::size_t>(at - first)))) return at;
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
  using Record = records::Zip64EndRecord;
  constexpr std::uint64_t window = 65536;
  std::vector<unsigned char> chunk;
  // Windows overlap by three bytes so that a signature across a window edge is seen.
  for (std::uint64_t high = upper_bound + 1; high > nominal;) {
    const std::uint64_t low = high - nominal > window ? high - window : nominal;
    chunk.resize(static_cast<std::size_t>(high - low + 3));
    TRY(read_exact(file, low, chunk));
    for (std::uint64_t at = high; at-- > low;) {
      if (!records::starts<Record>(std::span(chunk).subspan(static_cast<std::size_t>(at - low)))) continue;
      std::array<unsigned char, Record::size> record{};
      TRY(read_exact(file, at, record));
      return std::optional<Zip64EndRecord>(Zip64EndRecord{
          at, nominal, read(record, Record::disk), read(record, Record::directory_disk), read(record, Record::entries),
          read(record, Record::directory_size), read(record, Record::directory_offset)});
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
  using Record = records::EndRecord;
  std::array<unsigned char, Record::size> bytes{};
  TRY(read_exact(file, end_at, bytes));
  if (!records::starts<Record>(bytes)) return invalid(texts::end_record_changed);
  const EndRecord end{read(bytes, Record::disk), read(bytes, Record::directory_disk), read(bytes, Record::entries_on_disk),
                      read(bytes, Record::directory_size), read(bytes, Record::directory_offset)};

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
  using records::Zip64Locator;
  if (end_at >= Zip64Locator::size) {
    const std::uint64_t locator_at = end_at - Zip64Locator::size;
    std::array<unsigned char, Zip64Locator::size> locator{};
    TRY(read_exact(file, locator_at, locator));
    if (records::starts<Zip64Locator>(locator)) {
      locator_disk = read(locator, Zip64Locator::disk);
      if ((known(end.disk) && locator_disk != end.disk) ||
          (known(end.directory_disk) && locator_disk != end.directory_disk))
        return unsupported(texts::multi_disk);
      if (end_at < zip64_records_size) return invalid(texts::zip64_end_too_early);
      // A locator promises a ZIP64 end record: an archive without one is refused, as
      // Info-ZIP unzip refuses it, even when the plain record could stand on its own.
      zip64 = TRY(find_zip64_end_record(file, read(locator, Zip64Locator::end_record_offset), end_at - zip64_records_size));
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
  using records::AesField;
  records::ExtraFields fields(extra);
  while (const std::optional<records::ExtraField> found = fields.next()) {
    const std::span<const unsigned char> field = found->bytes;
    if (found->id == records::Zip64Field::id) {
      std::size_t used = 0;
      auto take64 = [&](std::uint64_t& value) {
        if (used + 8 > field.size()) return false;
        value = base::read_le64(field, used);
        used += 8;
        return true;
      };
      if (entry.uncompressed_size == zip64_marker && !take64(entry.uncompressed_size)) return {};
      if (entry.compressed_size == zip64_marker && !take64(entry.compressed_size)) return {};
      if (entry.local_header_offset == zip64_marker && !take64(entry.local_header_offset)) return {};
    } else if (found->id == AesField::id) {
      if (found->declared_length != AesField::size) return unsupported(texts::aes_field_length);
      if (field.size() < AesField::size) return {};
      const std::uint16_t vendor_version = read(field, AesField::vendor_version);
      const unsigned char strength = field[AesField::strength];
      if (read(field, AesField::vendor) != AesField::vendor_ae) return invalid(texts::aes_vendor);
      if (vendor_version != 1 && vendor_version != 2) return invalid(texts::aes_vendor_version);
      if (strength < 1 || strength > 3) return invalid(texts::aes_strength);
      entry.has_aes_field = true;
      entry.method = read(field, AesField::method);
    }
  }
  return {};
}

Result<Entry> read_central_header(DirectoryCursor& cursor, std::uint64_t archive_offset) {
  // A header that does not fit in what is left of the recorded directory is a
  // damaged directory, whatever lies after it in the file.
  using Header = records::CentralHeader;
  if (cursor.remaining() < Header::size) return invalid(texts::bad_directory_header);
  std::array<unsigned char, Header::size> fixed{};
  TRY(cursor.read(fixed));
  if (!records::starts<Header>(fixed)) return invalid(texts::bad_directory_header);

  Entry entry;
  const std::uint16_t version_made_by = read(fixed, Header::version_made_by);
  entry.flags = read(fixed, Header::flags);
  entry.method = read(fixed, Header::method);
  entry.crc32 = read(fixed, Header::crc32);
  entry.compressed_size = read(fixed, Header::compressed_size);
  entry.uncompressed_size = read(fixed, Header::uncompressed_size);
  const std::uint16_t name_length = read(fixed, Header::name_length);
  const std::uint16_t extra_length = read(fixed, Header::extra_length);
  const std::uint16_t comment_length = read(fixed, Header::comment_length);
  entry.local_header_offset = read(fixed, Header::local_header_offset);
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
