#include "platform/win32/utf16.hpp"

#include "platform/utf8.hpp"

namespace platform::win32 {
namespace {

constexpr char32_t replacement = 0xFFFD;

void append_utf16(std::wstring& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<wchar_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (cp >> 10));
    out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

std::string utf16_to_utf8_lossy(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf16Step step = decode_utf16_step(text, at);
    append_utf8(out, step.valid ? step.code_point : replacement);
    at += step.length;
  }
  return out;
}

bool is_valid_utf16(std::wstring_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf16Step step = decode_utf16_step(text, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

std::wstring utf8_to_utf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = decode_utf8_step(text, at);
    append_utf16(out, step.valid ? step.code_point : replacement);
    at += step.length;
  }
  return out;
}

}  // namespace platform::win32
