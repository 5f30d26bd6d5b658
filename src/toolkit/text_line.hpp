// How a text of the tree is shown: on one line of its box, whatever it holds. Texts
// may come from outside (a server's version text), so nothing in one can break the
// line, widen its box past the space it is given, or cost more to draw than the
// characters that fit: controls and separators are shown as a replacement
// character, a text too wide is cut with an ellipsis, and marks stacked on one
// character beyond a few are not drawn.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace toolkit {

// Widths of characters, in the same units as the viewport.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // One character at a text size; a character the fonts cannot draw is as wide as
  // the replacement drawn in its place.
  [[nodiscard]] virtual float advance(char32_t character, float size) const = 0;
};

inline constexpr char32_t replacement_character = 0xFFFD;
inline constexpr char32_t ellipsis_character = 0x2026;
// Combining marks drawn on one character; Dear ImGui draws each at the same place,
// so more only cost, and a few thousand on one letter would cost a frame.
inline constexpr int marks_per_character = 3;

struct TextLine {
  std::string text;  // UTF-8, as drawn and as told to assistive technology
  float width = 0;
  friend bool operator==(const TextLine&, const TextLine&) = default;
};

// The line a text is shown as, at most `max_width` wide. Ill-formed UTF-8, C0 and C1
// controls (line breaks and tabs among them), DEL, U+2028 and U+2029 become U+FFFD
// each; combining marks after the first `marks_per_character` on one character are
// dropped. A text that does not fit ends at the last whole character after which an
// ellipsis still fits, and the ellipsis follows (nothing, when not even it fits).
// Only the start of a long text is read: as many characters as the width has units,
// with `marks_per_character` marks each.
[[nodiscard]] TextLine fit_line(std::string_view text, float size, float max_width, const TextMeasurer& measurer);

// General category Mark: drawn on the character before it.
[[nodiscard]] bool is_combining_mark(char32_t character);
// Characters that would break or space the line instead of showing a glyph.
[[nodiscard]] bool is_line_control(char32_t character);

}  // namespace toolkit
