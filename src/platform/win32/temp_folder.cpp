#include "platform/temp_folder.hpp"

#include <windows.h>

#include <vector>

#include "platform/win32/utf16.hpp"

namespace platform {

std::filesystem::path temp_folder() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return {};
    // A longer path than the buffer holds gives the size needed, terminator included.
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(length);
  }
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) { return win32::utf16_to_utf8_lossy(path.native()); }

std::filesystem::path path_from_utf8(std::string_view text) { return win32::utf8_to_utf16(text); }

std::filesystem::path join(const std::filesystem::path& folder, std::string_view name) {
  std::wstring s = folder.native();
  if (!s.empty() && s.back() != L'\\' && s.back() != L'/') s += L'\\';
  s += win32::utf8_to_utf16(name);
  return s;
}

}  // namespace platform
