// The percentage text at the edges of what a float holds; the ordinary values are
// covered where they arise, from byte counts (net) and from the screen's reading (ui).
#include "base/percentage_text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <random>
#include <string>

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

// The text is the one the standard library's exact conversion gives, for floats of
// every size: whole numbers, halves and quarters (the ties), percentages as a
// download makes them, and bit patterns at random.
TEST(PercentageText, AsTheStandardLibraryWritesIt) {
  const auto standard = [](float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
  };
  std::mt19937 random(20270103);
  std::uniform_int_distribution<std::uint32_t> any_bits;
  std::uniform_int_distribution<std::uint64_t> any_size(1, std::uint64_t{1} << 40);
  for (int i = 0; i < 200000; ++i) {
    std::uint32_t bits = any_bits(random);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    const std::uint64_t total = any_size(random);
    const float candidates[] = {value, static_cast<float>(i) / 4, static_cast<float>(i) / 20 + 0.05f,
                                static_cast<float>(static_cast<double>(total / 3) * 100.0 / static_cast<double>(total))};
    for (float candidate : candidates) {
      if (!std::isfinite(candidate)) continue;
      ASSERT_EQ(percentage_text(candidate), standard(candidate)) << "bits " << bits << " value " << candidate;
    }
  }
}

}  // namespace
}  // namespace quorvane::base
