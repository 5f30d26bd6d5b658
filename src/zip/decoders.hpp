// Decoding of one entry's data: stored, deflate, bzip2 and Zstandard, streamed in pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "zip/error.hpp"
#include "platform/shared_file.hpp"

namespace quorvane::zip {

// An entry's compressed bytes: a window of the archive, read on demand.
class CompressedSource {
 public:
  CompressedSource(const platform::SharedFile& file, std::uint64_t offset, std::uint64_t length)
      : file_(&file), offset_(offset), remaining_(length) {}

  // Up to out.size() bytes; 0 once the window or the file has ended.
  [[nodiscard]] Result<std::size_t> read(std::span<unsigned char> out);

 private:
  const platform::SharedFile* file_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
};

class EntryDecoder {
 public:
  virtual ~EntryDecoder() = default;
  // Up to out.size() decoded bytes; 0 when the data has ended.
  [[nodiscard]] virtual Result<std::size_t> read(std::span<unsigned char> out) = 0;
};

[[nodiscard]] bool is_supported_method(std::uint16_t method);

// For a method that is_supported_method accepts, other than AES.
[[nodiscard]] Result<std::unique_ptr<EntryDecoder>> make_entry_decoder(std::uint16_t method,
                                                                       CompressedSource source);

}  // namespace quorvane::zip
