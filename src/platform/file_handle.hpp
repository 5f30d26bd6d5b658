// The one owner of an open file or folder of the system: a descriptor on POSIX, a
// HANDLE on Windows (whose other handles are win32::Owner's, platform/win32/owner.hpp).
// Both systems use -1 for "none" (INVALID_HANDLE_VALUE is -1), so the value is held
// as an integer wide enough for either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.hpp"

namespace platform {

// What a read that had to fill its whole buffer met instead: the system's error, or
// none when the file ended first.
struct IncompleteRead {
  std::optional<SystemError> system;

  static constexpr std::string_view ended_text = "failed to fill whole buffer";
  [[nodiscard]] std::string text() const { return system ? system->text() : std::string(ended_text); }
};

class FileHandle {
 public:
  static constexpr std::intptr_t none = -1;

  FileHandle() noexcept = default;
  explicit FileHandle(std::intptr_t native) noexcept : native_(native) {}
  FileHandle(FileHandle&& other) noexcept : native_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      (void)close();
      native_ = other.release();
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // Closes it; a failure to close is not reported (use close() to see it).
  ~FileHandle() { (void)close(); }

  [[nodiscard]] bool is_open() const noexcept { return native_ != none; }
  [[nodiscard]] std::intptr_t native() const noexcept { return native_; }
  // Gives up ownership: the caller closes what comes back.
  [[nodiscard]] std::intptr_t release() noexcept { return std::exchange(native_, none); }

  // Reads up to `size` bytes starting at `offset`, leaving the current position alone.
  // Fewer bytes come back only at the end of the file. Interrupted reads are retried.
  [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t size) const;
  // Fills the whole buffer from `offset`, or says why not.
  [[nodiscard]] Result<void, IncompleteRead> read_exact_at(std::uint64_t offset,
                                                           std::span<unsigned char> buffer) const {
    const Result<std::size_t> read = read_at(offset, buffer.data(), buffer.size());
    if (!read) return IncompleteRead{read.error()};
    if (read.value() < buffer.size()) return IncompleteRead{};
    return {};
  }
  // Closes now and reports what the system reports; it is closed either way.
  [[nodiscard]] Result<void> close();

 private:
  std::intptr_t native_ = none;
};

}  // namespace platform
