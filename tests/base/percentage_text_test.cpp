// The percentage text at the edges of what a float holds; the ordinary values are
// covered where they arise, from byte counts (net) and from the screen's reading (ui).
#include "base/percentage_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::base {
namespace {

TEST(PercentageText, OneDigitAfterThePointForEveryFloat) {
  using limits = std::numeric_limits<float>;
  struct Case {
    const char* name;
    float percentage;
    const char* text;
  };
  const Case cases[] = {
      {"largest float: 39 digits before the point", limits::max(), "340282346638528859811704183484516925440.0"},
      {"most negative float", -limits::max(), "-340282346638528859811704183484516925440.0"},
      {"smallest subnormal", limits::denorm_min(), "0.0"},
      {"negative zero keeps its sign", -0.0f, "-0.0"},
      // 0.05 as a float is 0.0500000007..., so it rounds up whatever the tie rule.
      {"just above a tie", 0.05f, "0.1"},
      {"exact tie rounds to even, down", 0.25f, "0.2"},
      {"exact tie rounds to even, up", 0.75f, "0.8"},
      {"infinity", limits::infinity(), "inf"},
      {"negative infinity", -limits::infinity(), "-inf"},
      {"not-a-number", limits::quiet_NaN(), "NaN"},
      {"not-a-number with the sign bit", -limits::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(percentage_text(c.percentage), c.text);
  }
}

}  // namespace
}  // namespace quorvane::base
