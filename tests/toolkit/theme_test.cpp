// The dark theme's shades come out of the derivation rules at the documented values.
#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/theme.hpp"

namespace {

using toolkit::Color;

double three_decimals(float v) { return std::round(static_cast<double>(v) * 1000) / 1000; }

// Alpha is compared unrounded: a shade that is even slightly translucent fails.
void expect_rgb(Color actual, double r, double g, double b) {
  EXPECT_EQ(three_decimals(actual.r), r);
  EXPECT_EQ(three_decimals(actual.g), g);
  EXPECT_EQ(three_decimals(actual.b), b);
  EXPECT_EQ(actual.a, 1.0f);
}

TEST(Theme, DarkPaletteShades) {
  const auto theme = toolkit::Theme::dark();
  const auto shades = theme.shades();
  struct Case {
    const char* name;
    Color actual;
    double r, g, b;
  } cases[] = {
      {"background", theme.palette.background, 0.125, 0.133, 0.145},
      {"primary", theme.palette.primary, 0.369, 0.486, 0.886},
      {"strong background: 40 % toward the text in linear light", shades.strong_background, 0.604, 0.605, 0.606},
      {"strong primary: HSL lightness 0.627 lowered by 0.1", shades.strong_primary, 0.199, 0.348, 0.856},
      {"label on the strong primary", shades.on_strong_primary, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_rgb(c.actual, c.r, c.g, c.b);
  }
  // HSL lightness is the mean of the largest and smallest channel: (226 + 94) / 2 / 255 = 0.627
  // for the primary.
  EXPECT_EQ(three_decimals(toolkit::hsl_lightness(theme.palette.primary)), 0.627);
  EXPECT_EQ(three_decimals(toolkit::hsl_lightness(shades.strong_primary)), 0.527);
}

TEST(Theme, LabelColourFollowsContrast) {
  const auto palette = toolkit::Theme::dark().palette;
  const Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
  struct Case {
    const char* name;
    Color background, preferred, expected;
  } cases[] = {
      {"text colour readable on the window background", palette.background, palette.text, palette.text},
      {"too little contrast on a dark background: white", toolkit::Theme::dark().shades().strong_primary,
       palette.text, white},
      {"too little contrast on a light background: black", Color{0.8f, 0.8f, 0.8f, 1}, palette.text, black},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Colours are compared exactly, so a preferred colour that is kept must come back unchanged.
    EXPECT_EQ(toolkit::readable_on(c.background, c.preferred), c.expected);
  }
  // The pair that gave white above: a ratio of about 4.7 still counts as too little contrast for
  // the preferred colour.
  const float ratio = toolkit::contrast_ratio(toolkit::Theme::dark().shades().strong_primary, palette.text);
  EXPECT_NEAR(ratio, 4.7, 0.05);
}

TEST(Theme, LightnessShiftGoesAwayFromTheDarkLimit) {
  // The amount is positive in both calls; the colour's own lightness decides the direction. Here
  // (32 + 37) / 2 / 255 = 0.135 rises to 0.235.
  const auto dark = toolkit::shift_lightness(Color::from_rgb8(32, 34, 37), 0.1f);
  EXPECT_NEAR(toolkit::hsl_lightness(dark), toolkit::hsl_lightness(Color::from_rgb8(32, 34, 37)) + 0.1f, 1e-4);
  // A grey's lightness is its channel value, so 0.9 falls to 0.8.
  const auto light = toolkit::shift_lightness(Color{0.9f, 0.9f, 0.9f, 1}, 0.1f);
  EXPECT_NEAR(toolkit::hsl_lightness(light), 0.8f, 1e-4);
}

}  // namespace
