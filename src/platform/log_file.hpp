// A log file of this user's in the temporary folder, appended to by each run. The
// folder may be shared with other users ($TMPDIR), so the file is opened without
// following a link at its path and used only when it is the user's own regular file
// that no one else may write.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_handle.hpp"
#include "platform/result.hpp"

namespace platform {

class LogFile {
 public:
  // The file at `path`, created (readable and writable by the user alone) when missing.
  // A link, a folder, a file of another owner, one with a second name, or one that
  // the group or others may write is refused (EPERM / ERROR_ACCESS_DENIED, or the
  // system's error for a link), and nothing is written.
  [[nodiscard]] static Result<LogFile> open(const std::filesystem::path& path);

  [[nodiscard]] Result<std::string> read_all() const;
  // Writes at the end of the file.
  [[nodiscard]] Result<void> append(std::string_view text);
  // The file's contents become `text`.
  [[nodiscard]] Result<void> replace(std::string_view text);

 private:
  explicit LogFile(FileHandle file) noexcept : file_(std::move(file)) {}
  FileHandle file_;
};

}  // namespace platform
