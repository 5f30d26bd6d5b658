#include "platform/temp_folder.hpp"

#include <windows.h>

#include <vector>

#include "platform/win32/utf16.hpp"

namespace platform {
namespace {

using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W (Windows 11, and updates of Windows 10) gives a process that runs as
// SYSTEM a folder of its own instead of the shared Windows\Temp; older systems lack it.
GetTempPathFunction temp_path_function() {
  static const GetTempPathFunction function = [] {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "GetTempPath2W") : nullptr;
    // Through the generic function type, which the compiler lets any function pointer become.
    return found != nullptr ? reinterpret_cast<GetTempPathFunction>(reinterpret_cast<void (*)()>(found))
                            : &GetTempPathW;
  }();
  return function;
}

}  // namespace

Result<std::filesystem::path> temp_folder() {
  const GetTempPathFunction get_temp_path = temp_path_function();
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = get_temp_path(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return last_system_error();
    // A longer path than the buffer holds gives the size needed, terminator included.
    if (length < buffer.size()) {
      std::filesystem::path folder(std::wstring(buffer.data(), length));
      // TMP or TEMP set to a relative path would put the update in the current folder.
      if (!folder.is_absolute()) return SystemError{ERROR_BAD_PATHNAME};
      return folder;
    }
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
