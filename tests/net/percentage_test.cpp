#include "net/percentage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "base/percentage_text.hpp"

namespace quorvane::net {
namespace {

TEST(Percentage, IsComputedInFloatAndWrittenWithOneDecimal) {
  struct Case {
    const char* name;
    std::uint64_t received;
    std::uint64_t total;
    const char* text;
  };
  const Case cases[] = {
      {"first of three chunks", 200, 500, "40.0"},
      {"second of three chunks", 400, 500, "80.0"},
      {"all of it", 500, 500, "100.0"},
      {"one of three bytes", 1, 3, "33.3"},
      {"two of three bytes", 2, 3, "66.7"},
      {"three of three bytes", 3, 3, "100.0"},
      {"one of 500", 1, 500, "0.2"},
      {"nothing yet", 0, 500, "0.0"},
      {"all but one of fifty million", 49'999'999, 50'000'000, "100.0"},
      // In double arithmetic, or multiplying before dividing, these come out 58.8 and 28.7.
      {"float quotient, then times 100", 47, 80, "58.7"},
      {"float rounding upwards", 23, 80, "28.8"},
      {"largest counts", std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
       "100.0"},
      {"no declared length", 1, 0, "inf"},
      {"no length and nothing received", 0, 0, "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::percentage_text(download_percentage(c.received, c.total)), c.text);
  }
}

}  // namespace
}  // namespace quorvane::net
