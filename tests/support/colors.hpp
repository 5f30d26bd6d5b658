// Comparing the colour of a pixel with the one expected.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace testsupport {

using Rgb = std::array<int, 3>;

// Within one step per channel: rounding differs between drivers and paths.
inline ::testing::AssertionResult near(Rgb actual, Rgb expected) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(actual[i] - expected[i]) > 1)
      return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                           << ") instead of (" << expected[0] << ", " << expected[1] << ", "
                                           << expected[2] << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
