// A file's bytes mapped into memory, read-only: pages are read as they are touched and
// shared with the system's cache and every other process that maps the file, where a
// copy read into memory would be this process's alone.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/result.hpp"

namespace platform {

class MappedFile {
 public:
  MappedFile() noexcept = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // The file at `path` (UTF-8). An empty file maps to no bytes.
  [[nodiscard]] static Result<MappedFile> open(const std::string& path);

  // Stay where they are when the MappedFile moves.
  [[nodiscard]] std::span<const unsigned char> bytes() const noexcept { return {data_, size_}; }

 private:
  MappedFile(const unsigned char* data, std::size_t size) noexcept : data_(data), size_(size) {}
  void unmap() noexcept;

  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
