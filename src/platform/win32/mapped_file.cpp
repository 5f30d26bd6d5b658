#include "platform/mapped_file.hpp"

#include <windows.h>

#include <cstdint>
#include <utility>

#include "platform/file_handle.hpp"
#include "platform/win32/owner.hpp"
#include "platform/win32/utf16.hpp"

namespace platform {

void MappedFile::unmap() noexcept {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

Result<MappedFile> MappedFile::open(const std::string& path) {
  const std::wstring wide = win32::utf8_to_utf16(path);
  // Others may still read, replace or delete the file: the view keeps what was mapped.
  const HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return SystemError{static_cast<int>(GetLastError())};
  const FileHandle file(reinterpret_cast<std::intptr_t>(opened));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(opened, &size)) return SystemError{static_cast<int>(GetLastError())};
  if (size.QuadPart == 0) return MappedFile();
  const HANDLE mapping_handle = CreateFileMappingW(opened, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping_handle == nullptr) return SystemError{static_cast<int>(GetLastError())};
  // The view keeps the mapping alive once it is made.
  const win32::KernelObject mapping(mapping_handle);
  const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return SystemError{static_cast<int>(GetLastError())};
  return MappedFile(static_cast<const unsigned char*>(view), static_cast<std::size_t>(size.QuadPart));
}

}  // namespace platform
