// Files opened so that other handles may read, write and delete them meanwhile: the
// download may still hold the archive open for writing when the extraction opens it
// for reading. (POSIX has no share modes, so there this is a plain open; Windows
// passes read, write and delete sharing.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/file_handle.hpp"
#include "platform/result.hpp"

namespace platform {

class SharedFile {
 public:
  SharedFile() noexcept = default;

  [[nodiscard]] bool is_open() const noexcept { return file_.is_open(); }
  // The system's handle, for what this class does not offer.
  [[nodiscard]] const FileHandle& handle() const noexcept { return file_; }

  // Reads up to `size` bytes starting at `offset`, leaving the current position alone.
  // Fewer bytes come back only at the end of the file. Interrupted reads are retried.
  [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t size) const {
    return file_.read_at(offset, buffer, size);
  }
  // Fills the whole buffer from `offset`, or says why not.
  [[nodiscard]] Result<void, IncompleteRead> read_exact_at(std::uint64_t offset,
                                                           std::span<unsigned char> buffer) const {
    return file_.read_exact_at(offset, buffer);
  }
  // Writes all the bytes at the current position; interrupted and partial writes are continued.
  [[nodiscard]] Result<void> write_all(const void* bytes, std::size_t size);
  // Another handle to the same file, for reading only, with a position of its own:
  // reads at offsets through it, on another thread, leave this handle's writes at the
  // current position alone. (For a file made by create_shared_for_writing.)
  [[nodiscard]] Result<SharedFile> reader() const;
  // The file's current length in bytes.
  [[nodiscard]] Result<std::uint64_t> size() const;
  // Closes now and reports what the system reports; the file is closed either way.
  // (Dropping it closes it too, without a report.)
  [[nodiscard]] Result<void> close() { return file_.close(); }

 private:
  explicit SharedFile(std::intptr_t handle) noexcept : file_(handle) {}
  friend Result<SharedFile> open_shared_for_reading(const std::filesystem::path& path);
  friend Result<SharedFile> create_shared_for_writing(const std::filesystem::path& path);
  friend class OpenFolder;

  FileHandle file_;
};

// Opens an existing file for reading. On POSIX a symbolic link at the path (its last
// component) is refused, not followed; so for the next function. A FIFO or device is
// opened without waiting for it: check what was opened before trusting it.
[[nodiscard]] Result<SharedFile> open_shared_for_reading(const std::filesystem::path& path);
// Creates the file and opens it for writing. On POSIX whatever had the name is
// removed first (a link as a link) and the file made anew, so that it is ours alone;
// what cannot be removed fails with the system's error and nothing is written.
// Windows truncates an existing file.
[[nodiscard]] Result<SharedFile> create_shared_for_writing(const std::filesystem::path& path);

}  // namespace platform
