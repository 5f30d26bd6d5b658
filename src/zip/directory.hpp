// The archive's central directory: found through the end records, read and checked
// once, in full, before any entry is touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zip/error.hpp"
#include "platform/shared_file.hpp"

namespace quorvane::zip {

struct Entry {
  std::string name;  // decoded to UTF-8
  std::uint16_t flags = 0;
  std::uint16_t method = 0;  // for AES entries, the method the encrypted data was compressed with
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;  // already corrected for data in front of the archive
  bool has_aes_field = false;

  [[nodiscard]] bool is_encrypted() const { return (flags & 0x0001) != 0; }
};

// The offset of the end record nearest the end of the file, within the reach of the
// longest comment: the one whose directory is read. Whatever must agree with the
// reader on which directory that is (the archive's signature) finds it here.
[[nodiscard]] Result<std::uint64_t> find_end_record(const platform::SharedFile& file, std::uint64_t file_size);

// Entries in central-directory order.
[[nodiscard]] Result<std::vector<Entry>> read_directory(const platform::SharedFile& file);

}  // namespace quorvane::zip
