#include "toolkit/text_line.hpp"

#include <algorithm>
#include <iterator>

#include "platform/utf8.hpp"

namespace toolkit {

namespace {

// The rows are made by the script beside them.
constexpr platform::CodePointRange combining_marks[] = {
#include "toolkit/combining_marks.inc"
};

// How many characters of a text are looked at for a line this wide: a character
// that shows takes at least about a unit, so beyond this only characters without
// width (format characters, dropped marks) could follow, and the line is cut.
std::size_t characters_to_read(float max_width) {
  const float units = std::clamp(max_width, 0.0f, 1.0e6f);
  return (static_cast<std::size_t>(units) + 1) * (marks_per_character + 1);
}

}  // namespace

bool is_combining_mark(char32_t character) { return platform::in_ranges(combining_marks, character); }

bool is_line_control(char32_t character) {
  return character < 0x20 || (character >= 0x7F && character <= 0x9F) || character == 0x2028 || character == 0x2029;
}

TextLine fit_line(std::string_view text, float size, float max_width, const TextMeasurer& measurer) {
  TextLine line;
  const float ellipsis_width = measurer.advance(ellipsis_character, size);
  // Where a cut line ends: after the last whole character (its marks included)
  // that leaves room for the ellipsis.
  std::size_t cut_length = 0;
  float cut_width = 0;
  const std::size_t readable = characters_to_read(max_width);
  std::size_t read = 0;
  int marks = 0;
  bool cut = false;
  for (std::size_t at = 0; at < text.size();) {
    if (read++ == readable) {
      // What was read stands whole as it is drawn: its last character's marks
      // beyond the few drawn would be dropped anyway.
      if (line.width + ellipsis_width <= max_width) {
        cut_length = line.text.size();
        cut_width = line.width;
      }
      cut = true;
      break;
    }
    const platform::Utf8Step step = platform::decode_utf8_step(text, at);
    at += step.length;
    char32_t c = step.valid ? step.code_point : replacement_character;
    if (is_combining_mark(c)) {
      if (marks == marks_per_character) continue;
      ++marks;
    } else {
      marks = 0;
      if (line.width + ellipsis_width <= max_width) {
        cut_length = line.text.size();
        cut_width = line.width;
      }
      if (is_line_control(c)) c = replacement_character;
    }
    const float advance = measurer.advance(c, size);
    if (line.width + advance > max_width) {
      cut = true;
      break;
    }
    platform::append_utf8(line.text, c);
    line.width += advance;
  }
  if (!cut) return line;
  line.text.resize(cut_length);
  line.width = cut_width;
  if (cut_width + ellipsis_width <= max_width) {
    platform::append_utf8(line.text, ellipsis_character);
    line.width += ellipsis_width;
  }
  return line;
}

}  // namespace toolkit
