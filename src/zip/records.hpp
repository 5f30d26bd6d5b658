// The fixed parts of the ZIP records the reader reads, each field named once with its
// place and width. Everything that reads one of these records, inside the reader or
// beside it (the archive's signature in its comment), reads it through these names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/little_endian.hpp"

namespace quorvane::zip::records {

using base::read;
using base::Le16;
using base::Le32;
using base::Le64;

// Every record starts with its four-byte signature.
inline constexpr Le32 signature_field{0};

struct LocalHeader {
  static constexpr std::uint32_t signature = 0x04034b50;
  static constexpr std::size_t size = 30;
  static constexpr Le16 name_length{26};
  static constexpr Le16 extra_length{28};
};

struct CentralHeader {
  static constexpr std::uint32_t signature = 0x02014b50;
  static constexpr std::size_t size = 46;
  static constexpr Le16 version_made_by{4};
  static constexpr Le16 flags{8};
  static constexpr Le16 method{10};
  static constexpr Le32 crc32{16};
  static constexpr Le32 compressed_size{20};
  static constexpr Le32 uncompressed_size{24};
  static constexpr Le16 name_length{28};
  static constexpr Le16 extra_length{30};
  static constexpr Le16 comment_length{32};
  static constexpr Le32 local_header_offset{42};
};

// The classic end record, followed by the archive's comment.
struct EndRecord {
  static constexpr std::uint32_t signature = 0x06054b50;
  static constexpr std::size_t size = 22;
  static constexpr std::size_t longest_comment = 0xFFFF;
  static constexpr Le16 disk{4};
  static constexpr Le16 directory_disk{6};
  static constexpr Le16 entries_on_disk{8};
  static constexpr Le32 directory_size{12};
  static constexpr Le32 directory_offset{16};
  static constexpr Le16 comment_length{20};
};

// Directly in front of the end record when the archive has ZIP64 records.
struct Zip64Locator {
  static constexpr std::uint32_t signature = 0x07064b50;
  static constexpr std::size_t size = 20;
  static constexpr Le32 disk{4};
  static constexpr Le64 end_record_offset{8};
};

struct Zip64EndRecord {
  static constexpr std::uint32_t signature = 0x06064b50;
  static constexpr std::size_t size = 56;  // its fixed fields; extensible data may follow
  static constexpr Le32 disk{16};
  static constexpr Le32 directory_disk{20};
  static constexpr Le64 entries{32};
  static constexpr Le64 directory_size{40};
  static constexpr Le64 directory_offset{48};
};

// One field of the extra data of a header.
struct ExtraField {
  std::uint16_t id;
  std::uint16_t declared_length;
  // What is present of it: fewer bytes than declared only when the extra data ends
  // first, and then it is the last field.
  std::span<const unsigned char> bytes;
};

// The fields of a header's extra data, in order: an id and a length of two bytes
// each, then the field's own bytes.
class ExtraFields {
 public:
  explicit ExtraFields(std::span<const unsigned char> extra) : rest_(extra) {}

  // The next field; nothing once fewer bytes are left than a field's id and length.
  [[nodiscard]] std::optional<ExtraField> next() {
    if (rest_.size() < header_size) return std::nullopt;
    const std::uint16_t id = read(rest_, Le16{0});
    const std::uint16_t length = read(rest_, Le16{2});
    rest_ = rest_.subspan(header_size);
    const std::span<const unsigned char> bytes = rest_.first(std::min<std::size_t>(length, rest_.size()));
    rest_ = rest_.subspan(bytes.size());
    return ExtraField{id, length, bytes};
  }

 private:
  static constexpr std::size_t header_size = 4;
  std::span<const unsigned char> rest_;
};

// The extra fields the reader understands, by id and the layout of their bytes.
struct Zip64Field {
  static constexpr std::uint16_t id = 0x0001;  // 8-byte values for whichever sizes are all ones
};

// WinZip's AES header: its method is the one the encrypted data was compressed with.
struct AesField {
  static constexpr std::uint16_t id = 0x9901;
  static constexpr std::size_t size = 7;
  static constexpr std::uint16_t vendor_ae = 0x4541;  // "AE"
  static constexpr Le16 vendor_version{0};
  static constexpr Le16 vendor{2};
  static constexpr std::size_t strength = 4;  // one byte
  static constexpr Le16 method{5};
};

// Info-ZIP's Unicode Path: a version byte, the CRC-32 of the name it stands for, the
// name in UTF-8.
struct UnicodePathField {
  static constexpr std::uint16_t id = 0x7075;
  static constexpr std::size_t version = 0;  // one byte
  static constexpr Le32 name_crc32{1};
  static constexpr std::size_t name = 5;
};

// Whether the bytes begin with the record's signature.
template <class Record>
[[nodiscard]] bool starts(std::span<const unsigned char> bytes) {
  return bytes.size() >= sizeof(std::uint32_t) && read(bytes, signature_field) == Record::signature;
}

}  // namespace quorvane::zip::records
