#include "platform/file_handle.hpp"

#include <windows.h>

#include <algorithm>

namespace platform {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

Result<std::size_t> FileHandle::read_at(std::uint64_t offset, void* buffer, std::size_t size) const {
  // A positioned read on a synchronous handle moves the file pointer as well; it
  // is put back so that read_at leaves the current position alone, as pread does.
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(as_handle(native_), LARGE_INTEGER{}, &position, FILE_CURRENT)) return last_system_error();
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    const std::uint64_t where = offset + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD n = 0;
    // ReadFile takes at most a DWORD of bytes per call.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 0x40000000));
    if (!ReadFile(as_handle(native_), out + done, chunk, &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      const SystemError error = last_system_error();
      SetFilePointerEx(as_handle(native_), position, nullptr, FILE_BEGIN);
      return error;
    }
    if (n == 0) break;
    done += n;
  }
  if (!SetFilePointerEx(as_handle(native_), position, nullptr, FILE_BEGIN)) return last_system_error();
  return done;
}

Result<void> FileHandle::close() {
  const bool was_open = is_open();
  const HANDLE handle = as_handle(release());
  if (was_open && !CloseHandle(handle)) return last_system_error();
  return {};
}

}  // namespace platform
