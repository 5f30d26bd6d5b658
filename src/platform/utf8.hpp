// Strict UTF-8 decoding and encoding, and UTF-16 decoding, shared by everything that
// reads or shows names and paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// A run of code points, both ends included, as Unicode's tables list them.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Whether the code point lies in one of the ranges, which are sorted and do not overlap.
[[nodiscard]] bool in_ranges(std::span<const CodePointRange> ranges, char32_t code_point);

struct Utf8Step {
  char32_t code_point;  // meaningful only when valid
  std::size_t length;   // bytes taken: the character, or the longest start of one that is broken (at least 1)
  bool valid;
};

// Decodes the character that begins at text[at]; at must be inside text.
[[nodiscard]] Utf8Step decode_utf8_step(std::string_view text, std::size_t at);

void append_utf8(std::string& out, char32_t code_point);

// Invalid sequences become U+FFFD, one for each longest broken start, as in Unicode's recommended practice.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

struct Utf16Step {
  char32_t code_point;  // when not valid: the lone surrogate's own value
  std::size_t length;   // units taken: 2 for a surrogate pair, else 1
  bool valid;
};

// Decodes the character that begins at units[at] (at must be inside); `units` is any
// sequence of 16-bit code units, such as a Windows wide string. A surrogate without its
// partner (a Windows file name may hold one) forms no character.
template <class Units>
[[nodiscard]] Utf16Step decode_utf16_step(const Units& units, std::size_t at) {
  const auto unit = [&](std::size_t i) { return static_cast<char32_t>(static_cast<std::uint16_t>(units[i])); };
  const char32_t first = unit(at);
  if (first < 0xD800 || first > 0xDFFF) return {first, 1, true};
  if (first <= 0xDBFF && at + 1 < units.size()) {
    const char32_t second = unit(at + 1);
    if (second >= 0xDC00 && second <= 0xDFFF) return {0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00), 2, true};
  }
  return {first, 1, false};
}

}  // namespace platform
