// A small Windows program that the tests sign and start. It writes what it was
// started with (its command line, its current folder and, when asked, whether it
// holds a given handle, as UTF-8 lines) to the file that QUORVANE_PROBE_REPORT
// names, so that the start can be checked.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string to_utf8(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  wchar_t report[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(L"QUORVANE_PROBE_REPORT", report, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2) return 2;
  wchar_t folder[MAX_PATH * 2];
  const DWORD folder_length = GetCurrentDirectoryW(MAX_PATH * 2, folder);
  std::string text = to_utf8(GetCommandLineW()) + "\n" + to_utf8(std::wstring(folder, folder_length)) + "\n";
  // With QUORVANE_PROBE_HANDLE set to the number of a file handle the starter holds
  // inheritable: the file that number names here, or "none" when it names no file
  // (the handle was not inherited).
  wchar_t handle_number[32];
  const DWORD number_length = GetEnvironmentVariableW(L"QUORVANE_PROBE_HANDLE", handle_number, 32);
  if (number_length > 0 && number_length < 32) {
    const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(_wcstoui64(handle_number, nullptr, 10)));
    wchar_t held[MAX_PATH * 2];
    const DWORD held_length = GetFinalPathNameByHandleW(handle, held, MAX_PATH * 2, FILE_NAME_NORMALIZED);
    text += "handle: " +
            (held_length > 0 && held_length < MAX_PATH * 2 ? to_utf8(std::wstring(held, held_length)) : std::string("none")) +
            "\n";
  }
  // Written to a temporary name and renamed, so that the test never reads half a report.
  const std::wstring partial = std::wstring(report) + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return MoveFileExW(partial.c_str(), report, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
