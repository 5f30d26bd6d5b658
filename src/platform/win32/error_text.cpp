#include "platform/error_text.hpp"

#include <windows.h>

#include "platform/win32/system_message.hpp"
#include "platform/win32/utf16.hpp"

namespace platform {
namespace win32 {
namespace {

// White space by Unicode's definition, which is what the message table's texts
// end in (line breaks, blanks, at times a no-break space).
bool is_white_space(wchar_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

MessageLookup look_up_system_message(unsigned long code) {
  wchar_t buffer[2048];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                      MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), buffer, 2048, nullptr);
  if (length == 0) return LookupFailed{GetLastError()};
  return std::wstring(buffer, length);
}

std::string system_error_text_from(int code, const MessageLookup& lookup) {
  const std::string number = std::to_string(code);
  if (!lookup)
    return "OS Error " + number + " (FormatMessageW() returned error " + std::to_string(lookup.error().error) + ")";
  std::wstring_view message = lookup.value();
  if (!is_valid_utf16(message)) return "OS Error " + number + " (FormatMessageW() returned invalid UTF-16)";
  while (!message.empty() && is_white_space(message.back())) message.remove_suffix(1);
  return utf16_to_utf8_lossy(message) + " (os error " + number + ")";
}

}  // namespace win32

int last_error_code() { return static_cast<int>(GetLastError()); }

std::string system_error_text(int code) {
  return win32::system_error_text_from(code, win32::look_up_system_message(static_cast<unsigned long>(code)));
}

SystemError disk_full_error() { return SystemError{ERROR_DISK_FULL}; }

}  // namespace platform
