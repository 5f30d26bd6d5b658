#include "platform/shared_file.hpp"

#include <windows.h>

#include <algorithm>

namespace platform {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

SystemError last_system_error() { return SystemError{static_cast<int>(GetLastError())}; }

// Others may read, write and delete the file while we hold it: the download may
// still have the archive open when the extraction opens it. The handle is not
// inheritable, so the setup program started later does not get it.
HANDLE open_handle(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// ReadFile and WriteFile take at most a DWORD of bytes per call.
DWORD chunk(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, 0x40000000)); }

}  // namespace

SharedFile::SharedFile(SharedFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
  if (this != &other) {
    if (is_open()) CloseHandle(as_handle(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

SharedFile::~SharedFile() {
  if (is_open()) CloseHandle(as_handle(handle_));
}

bool SharedFile::is_open() const noexcept { return handle_ != -1; }

Result<std::size_t> SharedFile::read_at(std::uint64_t offset, void* buffer, std::size_t size) const {
  // A positioned read on a synchronous handle moves the file pointer as well; it
  // is put back so that read_at leaves the current position alone, as pread does.
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(as_handle(handle_), LARGE_INTEGER{}, &position, FILE_CURRENT)) return last_system_error();
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    const std::uint64_t where = offset + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD n = 0;
    if (!ReadFile(as_handle(handle_), out + done, chunk(size - done), &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      const SystemError error = last_system_error();
      SetFilePointerEx(as_handle(handle_), position, nullptr, FILE_BEGIN);
      return error;
    }
    if (n == 0) break;
    done += n;
  }
  if (!SetFilePointerEx(as_handle(handle_), position, nullptr, FILE_BEGIN)) return last_system_error();
  return done;
}

Result<std::size_t> SharedFile::read(void* buffer, std::size_t size) {
  DWORD n = 0;
  if (!ReadFile(as_handle(handle_), buffer, chunk(size), &n, nullptr)) return last_system_error();
  return static_cast<std::size_t>(n);
}

Result<void> SharedFile::write_all(const void* bytes, std::size_t size) {
  const auto* in = static_cast<const char*>(bytes);
  while (size > 0) {
    DWORD n = 0;
    if (!WriteFile(as_handle(handle_), in, chunk(size), &n, nullptr)) return last_system_error();
    in += n;
    size -= n;
  }
  return {};
}

Result<std::uint64_t> SharedFile::size() const {
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(as_handle(handle_), &length)) return last_system_error();
  return static_cast<std::uint64_t>(length.QuadPart);
}

Result<void> SharedFile::close() {
  const HANDLE handle = as_handle(handle_);
  const bool was_open = is_open();
  handle_ = -1;
  if (was_open && !CloseHandle(handle)) return last_system_error();
  return {};
}

Result<SharedFile> open_shared_for_reading(const std::filesystem::path& path) {
  const HANDLE handle = open_handle(path, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return last_system_error();
  return SharedFile(reinterpret_cast<std::intptr_t>(handle));
}

Result<SharedFile> create_shared_for_writing(const std::filesystem::path& path) {
  const HANDLE handle = open_handle(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return last_system_error();
  return SharedFile(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace platform
