// The one line a text is shown as: what replaces controls and separators, where a
// text too wide is cut, which marks are drawn, and how little of a long text is read.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/text_line.hpp"

namespace {

// Every character one unit wide, except combining marks and the zero-width space
// (nothing) and the ellipsis (2), so that a cut shows whether the ellipsis's own
// width was left room for.
class UnitWide final : public toolkit::TextMeasurer {
 public:
  float advance(char32_t c, float) const override {
    ++asked;
    if (c == toolkit::ellipsis_character) return 2;
    return toolkit::is_combining_mark(c) || c == U'\u200b' ? 0 : 1;
  }
  mutable long asked = 0;
};

std::string times(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(TextLine, OneLineThatFitsItsWidth) {
  struct Case {
    const char* name;
    std::string text;
    float max_width;
    std::string line;
    float width;
  } cases[] = {
      {"fits as it is", "4.0.1", 10, "4.0.1", 5},
      {"exactly as wide as the space", "4.0.1", 5, "4.0.1", 5},
      {"line feed, carriage return, tab", "a\nb\r\nc\td", 20, "a\uFFFDb\uFFFD\uFFFDc\uFFFDd", 8},
      {"other C0 controls, NUL, DEL", std::string("a\0b\x1b\x7f", 5), 20, "a\uFFFDb\uFFFD\uFFFD", 5},
      {"C1 controls: NEL, CSI", "a\u0085b\u009b", 20, "a\uFFFDb\uFFFD", 4},
      {"line and paragraph separators", "a\u2028b\u2029", 20, "a\uFFFDb\uFFFD", 4},
      {"ill-formed UTF-8", "a\xff\xc3", 20, "a\uFFFD\uFFFD", 3},
      {"other characters kept: no-break space, zero-width joiner, bidi override", "a\u00a0b\u200dc\u202e", 20,
       "a\u00a0b\u200dc\u202e", 6},
      {"too wide: cut where the ellipsis fits", "0123456789", 8, "012345\u2026", 8},
      {"cut on a character's whole cluster", "ab\u0301\u0301cdef", 4, "ab\u0301\u0301\u2026", 4},
      {"not even the ellipsis fits", "0123", 1, "", 0},
      {"nothing of it fits in no width", "0", 0, "", 0},
      {"three marks on a character drawn, the rest dropped", "e" + times("\u0301", 10) + "x", 20,
       "e\u0301\u0301\u0301x", 2},
      {"marks counted afresh on each character", "a\u0301\u0302\u0303\u0304b\u0301\u0302", 20,
       "a\u0301\u0302\u0303b\u0301\u0302", 2},
      {"marks of every kind: enclosing, spacing", "a\u20dd\u0903\u0301\u0302", 20, "a\u20dd\u0903\u0301", 1},
      {"marks with nothing before them", "\u0301\u0301\u0301\u0301a", 20, "\u0301\u0301\u0301a", 1},
      {"empty", "", 10, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const toolkit::TextLine line = toolkit::fit_line(c.text, 14, c.max_width, UnitWide{});
    EXPECT_EQ(line.text, c.line);
    EXPECT_FLOAT_EQ(line.width, c.width);
    EXPECT_LE(line.width, c.max_width);
  }
}

// A hostile text costs what the line can show, not what it holds: zero-width
// characters and dropped marks are read only as far as a line of that width could
// hold characters, and then the line is cut.
TEST(TextLine, ALongTextIsReadOnlyAsFarAsItsLineCouldShow) {
  struct Case {
    const char* name;
    std::string text;
    std::string line;
  } cases[] = {
      {"a million zero-width spaces", times("\u200b", 1000000), times("\u200b", 44) + "\u2026"},
      {"a letter with 500,000 marks", "a" + times("\u0301", 500000) + "b", "a\u0301\u0301\u0301\u2026"},
      {"a megabyte of letters", std::string(1 << 20, 'x'), std::string(8, 'x') + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnitWide measurer;
    const toolkit::TextLine line = toolkit::fit_line(c.text, 14, 10, measurer);
    EXPECT_EQ(line.text, c.line);
    EXPECT_LE(measurer.asked, 50);
  }
}

}  // namespace
