// Strict UTF-8 decoding and encoding, shared by everything that reads or shows names and paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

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

}  // namespace platform
