#include "platform/log_file.hpp"

#include <windows.h>

#include <algorithm>

namespace platform {
namespace {

HANDLE as_handle(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.native()); }

Result<void> write_at_end(HANDLE handle, std::string_view text) {
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &end, FILE_END)) return last_system_error();
  while (!text.empty()) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 0x40000000));
    if (!WriteFile(handle, text.data(), chunk, &n, nullptr)) return last_system_error();
    text.remove_prefix(n);
  }
  return {};
}

}  // namespace

Result<LogFile> LogFile::open(const std::filesystem::path& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself, which the check
  // below then refuses, instead of what it points to. Others may read the file
  // while we hold it (support tools, an editor), not write or delete it.
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_system_error();
  FileHandle file(reinterpret_cast<std::intptr_t>(handle));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return last_system_error();
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1 || GetFileType(handle) != FILE_TYPE_DISK)
    return SystemError{ERROR_ACCESS_DENIED};
  return LogFile(std::move(file));
}

Result<void> LogFile::append(std::string_view text) { return write_at_end(as_handle(file_), text); }

Result<void> LogFile::replace(std::string_view text) {
  const HANDLE handle = as_handle(file_);
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
    return last_system_error();
  return write_at_end(handle, text);
}

}  // namespace platform
