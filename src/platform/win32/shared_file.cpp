#include "platform/shared_file.hpp"

#include <windows.h>

#include <algorithm>

namespace platform {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Others may read, write and delete the file while we hold it: the download may
// still have the archive open when the extraction opens it. The handle is not
// inheritable, so the setup program started later does not get it.
HANDLE open_handle(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Result<void> SharedFile::write_all(const void* bytes, std::size_t size) {
  const auto* in = static_cast<const char*>(bytes);
  while (size > 0) {
    DWORD n = 0;
    // WriteFile takes at most a DWORD of bytes per call.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 0x40000000));
    if (!WriteFile(as_handle(file_.native()), in, chunk, &n, nullptr)) return last_system_error();
    in += n;
    size -= n;
  }
  return {};
}

Result<std::uint64_t> SharedFile::size() const {
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(as_handle(file_.native()), &length)) return last_system_error();
  return static_cast<std::uint64_t>(length.QuadPart);
}

Result<SharedFile> open_shared_for_reading(const std::filesystem::path& path) {
  const HANDLE handle = open_handle(path, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return last_system_error();
  return SharedFile(reinterpret_cast<std::intptr_t>(handle));
}

// A positioned read on a synchronous handle moves its file pointer: a handle of its
// own, to the same file, keeps that away from the writes.
Result<SharedFile> SharedFile::reader() const {
  const HANDLE handle = ReOpenFile(as_handle(file_.native()), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (handle == INVALID_HANDLE_VALUE) return last_system_error();
  return SharedFile(reinterpret_cast<std::intptr_t>(handle));
}

Result<SharedFile> create_shared_for_writing(const std::filesystem::path& path) {
  const HANDLE handle = open_handle(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return last_system_error();
  return SharedFile(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace platform
