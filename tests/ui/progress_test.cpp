// The download percentage as the screen reads and shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ui/progress.hpp"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(Progress, ReadsThePercentageTextAsAFloat) {
  struct Case {
    const char* name;
    std::string text;
    float bar;  // NaN: no filled part
    std::string line;
  } cases[] = {
      {"ordinary", "37.5", 37.5f, "37.5% Complete"},
      {"initial text", "0.0", 0, "0.0% Complete"},
      {"above the range: full bar, number as sent", "150.0", 100, "150.0% Complete"},
      {"below the range: empty bar, number as sent", "-3.0", 0, "-3.0% Complete"},
      {"empty", "", 0, "0.0% Complete"},
      {"not a number at all", "abc", 0, "0.0% Complete"},
      {"exponent", "1e2", 100, "100.0% Complete"},
      {"exponent with sign", "2.5E+1", 25, "25.0% Complete"},
      {"negative exponent", "1e-1", 0.1f, "0.1% Complete"},
      {"no integer digits", ".5", 0.5f, "0.5% Complete"},
      {"no fraction digits", "5.", 5, "5.0% Complete"},
      {"leading zeros", "0037.50", 37.5f, "37.5% Complete"},
      {"plus sign", "+12", 12, "12.0% Complete"},
      {"signed infinity", "+inf", 100, "inf% Complete"},
      {"infinity spelt out, any case", "Infinity", 100, "inf% Complete"},
      {"negative infinity", "-INF", 0, "-inf% Complete"},
      {"not-a-number", "nan", nan, "NaN% Complete"},
      {"not-a-number with sign, any case", "-NaN", nan, "NaN% Complete"},
      {"too large for a float", "1e40", 100, "inf% Complete"},
      {"exponent too large for any type", "1e99999999999999999999", 100, "inf% Complete"},
      {"too small for a float", "1e-50", 0, "0.0% Complete"},
      {"negative zero keeps its sign", "-0.0", 0, "-0.0% Complete"},
      // 99.95 as a float is 99.9499969..., so one decimal shows 99.9.
      {"rounded as the float, not the text", "99.95", 99.95f, "99.9% Complete"},
      {"exact tie rounds to even", "12.25", 12.25f, "12.2% Complete"},
      {"leading blank", " 5", 0, "0.0% Complete"},
      {"trailing blank", "5 ", 0, "0.0% Complete"},
      {"exponent without digits", "1e", 0, "0.0% Complete"},
      {"exponent sign without digits", "1e+", 0, "0.0% Complete"},
      {"exponent alone", "e5", 0, "0.0% Complete"},
      {"point alone", ".", 0, "0.0% Complete"},
      {"sign alone", "-", 0, "0.0% Complete"},
      {"two signs", "+-1", 0, "0.0% Complete"},
      {"two points", "1.2.3", 0, "0.0% Complete"},
      {"decimal comma", "1,5", 0, "0.0% Complete"},
      {"hexadecimal", "0x10", 0, "0.0% Complete"},
      {"digit separator", "1_0", 0, "0.0% Complete"},
      {"percent sign", "50%", 0, "0.0% Complete"},
      {"word cut short", "infinit", 0, "0.0% Complete"},
      {"word with payload", "nan(1)", 0, "0.0% Complete"},
      {"non-ASCII digit", "\xD9\xA1", 0, "0.0% Complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const float number = quorvane::ui::read_progress_number(c.text);
    const float bar = quorvane::ui::progress_bar_value(number);
    if (std::isnan(c.bar))
      EXPECT_TRUE(std::isnan(bar)) << bar;
    else
      EXPECT_EQ(bar, c.bar);
    EXPECT_EQ(quorvane::ui::percentage_line(number), c.line);
  }
}

}  // namespace
