// The built-in dark theme: its base palette and the shades its default widget
// styles use, derived from the palette by rule rather than typed in, so a changed
// palette keeps its styles consistent.
#pragma once

#include "toolkit/color.hpp"

namespace toolkit {

struct Palette {
  Color background, text, primary, success, danger;
};

// The derived shades the default styles draw with.
struct Shades {
  Color strong_background;  // rule lines, progress bar tracks
  Color strong_primary;     // primary button at rest
  Color on_strong_primary;  // label on a primary button
};

struct Theme {
  Palette palette;

  static Theme dark();
  [[nodiscard]] Shades shades() const;

  friend bool operator==(const Theme& a, const Theme& b) {
    return a.palette.background == b.palette.background && a.palette.text == b.palette.text &&
           a.palette.primary == b.palette.primary && a.palette.success == b.palette.success &&
           a.palette.danger == b.palette.danger;
  }
};

// The rules the shades are made by, open for tests and for other styles.

// `a` moved `factor` of the way toward `b`, blended in linear light.
[[nodiscard]] Color mix_in_linear_light(Color a, Color b, float factor);
// HSL lightness of an sRGB colour.
[[nodiscard]] float hsl_lightness(Color c);
// Dark colours (HSL lightness below 0.6) lightened, light ones darkened, by `amount`.
[[nodiscard]] Color shift_lightness(Color c, float amount);
// WCAG relative luminance and the contrast ratio between two colours.
[[nodiscard]] float relative_luminance(Color c);
[[nodiscard]] float contrast_ratio(Color a, Color b);
// `preferred` on `background` when it is readable enough (contrast 7 or more),
// else white on a dark background and black on a light one.
[[nodiscard]] Color readable_on(Color background, Color preferred);

}  // namespace toolkit
