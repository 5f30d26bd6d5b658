// Conversions between the UTF-16 of the Windows API and the UTF-8 the rest of the
// program speaks. Neither fails: what forms no character becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// A lone surrogate (a file name may hold one) becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8_lossy(std::wstring_view text);

// True when the text holds no lone surrogate.
[[nodiscard]] bool is_valid_utf16(std::wstring_view text);

// Invalid UTF-8 becomes U+FFFD, one for each maximal ill-formed sequence.
[[nodiscard]] std::wstring utf8_to_utf16(std::string_view text);

}  // namespace platform::win32
