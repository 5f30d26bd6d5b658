#include "platform/win32/utf16.hpp"

#include <cstdint>

#include "platform/utf8.hpp"

namespace platform::win32 {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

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
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[i]));
    if (is_high_surrogate(unit) && i + 1 < text.size()) {
      const auto next = static_cast<char32_t>(static_cast<std::uint16_t>(text[i + 1]));
      if (is_low_surrogate(next)) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, is_high_surrogate(unit) || is_low_surrogate(unit) ? replacement : unit);
  }
  return out;
}

bool is_valid_utf16(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[i]));
    if (is_low_surrogate(unit)) return false;
    if (is_high_surrogate(unit)) {
      if (i + 1 >= text.size() || !is_low_surrogate(static_cast<std::uint16_t>(text[i + 1]))) return false;
      ++i;
    }
  }
  return true;
}

std::wstring utf8_to_utf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    // The accepted ranges of the second byte exclude overlong forms, surrogates and
    // code points above U+10FFFF, so a sequence that passes is a character.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t used = 1;
    bool complete = length != 0;
    for (; complete && used < length; ++used) {
      if (i + used >= text.size()) {
        complete = false;
        break;
      }
      const auto byte = static_cast<unsigned char>(text[i + used]);
      if (used == 1 ? (byte < low || byte > high) : (byte & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (byte & 0x3F);
    }
    append_utf16(out, complete ? cp : replacement);
    i += used;
  }
  return out;
}

}  // namespace platform::win32
