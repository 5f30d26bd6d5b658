// ZIP archives made in code for the tests, the benchmark and the fuzz corpus: each
// field can be set by hand, so damaged and unusual archives are as easy as good ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

enum Method : std::uint16_t { stored = 0, deflate = 8, bzip2 = 12, zstd = 93 };
constexpr std::uint16_t utf8_flag = 0x0800;
constexpr std::uint16_t encrypted_flag = 0x0001;

struct ZipEntry {
  std::string name{};  // the name's raw bytes
  std::string data{};  // uncompressed content
  std::uint16_t method = stored;
  std::uint16_t flags = 0;
  std::optional<std::uint32_t> crc{};             // instead of the data's own CRC-32
  std::optional<std::uint64_t> size{};            // declared uncompressed size, instead of the data's length
  std::optional<std::string> compressed{};        // instead of compressing data with method
  std::string central_extra{};                    // extra field in the central directory
  std::string local_extra{};                      // extra field in the local header
  std::optional<std::uint32_t> local_offset{};    // instead of where the local header really is
  std::optional<std::uint32_t> local_signature{}; // instead of 0x04034b50
  bool zip64 = false;  // sizes and offset only in the ZIP64 extra field of the directory
  std::uint16_t made_by = 0x031E;  // version made by: its upper byte is the host (0 DOS, 3 Unix, 19 macOS)
};

struct ZipLayout {
  std::string prefix{};          // bytes in front of the archive, not counted in its offsets
  bool zip64_end = false;      // ZIP64 end record and locator, the plain end record all 0xFF
  std::string comment{};         // archive comment after the end record
  std::string trailing{};        // bytes after the comment that the end record does not announce
  std::uint16_t end_disks = 0;   // both disk-number fields of the plain end record (0xFFFF: see the ZIP64 one)
  std::optional<std::uint64_t> recorded_count{};  // entry count in the end records instead of the real one
  std::string zip64_extensible{};  // data after the ZIP64 end record's fixed fields, counted in its size
};

[[nodiscard]] std::uint32_t crc32_of(std::string_view data);
[[nodiscard]] std::string compress(std::uint16_t method, std::string_view data);
[[nodiscard]] std::string build_zip(const std::vector<ZipEntry>& entries, const ZipLayout& layout = {});

// Pieces for writing an archive a piece at a time (the benchmark's large archive).
[[nodiscard]] std::string local_header(const ZipEntry& entry, std::uint32_t crc, std::uint64_t compressed_size);
[[nodiscard]] std::string central_header(const ZipEntry& entry, std::uint32_t crc, std::uint64_t compressed_size,
                                         std::uint64_t local_offset);
[[nodiscard]] std::string end_records(std::uint64_t entry_count, std::uint64_t directory_size,
                                      std::uint64_t directory_offset, const ZipLayout& layout);

// Little-endian fields, for hand-made records.
[[nodiscard]] std::string u16le(std::uint16_t value);
[[nodiscard]] std::string u32le(std::uint32_t value);
[[nodiscard]] std::string u64le(std::uint64_t value);

}  // namespace testsupport
