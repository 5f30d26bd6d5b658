#include "toolkit/theme.hpp"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

constexpr float dark_lightness_limit = 0.6f;

float to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float to_srgb(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

struct Hsl {
  float h, s, l;  // h in degrees
};

Hsl to_hsl(Color c) {
  const float max = std::max({c.r, c.g, c.b});
  const float min = std::min({c.r, c.g, c.b});
  const float l = (max + min) / 2;
  if (max == min) return {0, 0, l};
  const float d = max - min;
  const float s = l > 0.5f ? d / (2 - max - min) : d / (max + min);
  float h;
  if (max == c.r)
    h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
  else if (max == c.g)
    h = (c.b - c.r) / d + 2;
  else
    h = (c.r - c.g) / d + 4;
  return {h * 60, s, l};
}

Color from_hsl(Hsl hsl, float alpha) {
  const float c = (1 - std::fabs(2 * hsl.l - 1)) * hsl.s;
  const float h = hsl.h / 60;
  const float x = c * (1 - std::fabs(std::fmod(h, 2.0f) - 1));
  float r = 0, g = 0, b = 0;
  if (h < 1) r = c, g = x;
  else if (h < 2) r = x, g = c;
  else if (h < 3) g = c, b = x;
  else if (h < 4) g = x, b = c;
  else if (h < 5) r = x, b = c;
  else r = c, b = x;
  const float m = hsl.l - c / 2;
  return {r + m, g + m, b + m, alpha};
}

bool is_dark(Color c) { return hsl_lightness(c) < dark_lightness_limit; }

}  // namespace

Color mix_in_linear_light(Color a, Color b, float factor) {
  auto mix = [&](float x, float y) {
    const float lx = to_linear(x);
    return to_srgb(lx + (to_linear(y) - lx) * factor);
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), a.a + (b.a - a.a) * factor};
}

float hsl_lightness(Color c) { return to_hsl(c).l; }

Color shift_lightness(Color c, float amount) {
  Hsl hsl = to_hsl(c);
  hsl.l = std::clamp(is_dark(c) ? hsl.l + amount : hsl.l - amount, 0.0f, 1.0f);
  return from_hsl(hsl, c.a);
}

float relative_luminance(Color c) {
  return 0.2126729f * to_linear(c.r) + 0.7151522f * to_linear(c.g) + 0.072175f * to_linear(c.b);
}

float contrast_ratio(Color a, Color b) {
  const float la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color readable_on(Color background, Color preferred) {
  if (contrast_ratio(background, preferred) >= 7.0f) return preferred;
  return is_dark(background) ? Color{1, 1, 1, 1} : Color{0, 0, 0, 1};
}

Theme Theme::dark() {
  return Theme{Palette{
      Color::from_rgb8(32, 34, 37),
      Color{0.9f, 0.9f, 0.9f, 1.0f},
      Color::from_rgb8(94, 124, 226),
      Color::from_rgb8(18, 102, 79),
      Color::from_rgb8(195, 66, 63),
  }};
}

Shades Theme::shades() const {
  Shades shades;
  shades.strong_background = mix_in_linear_light(palette.background, palette.text, 0.4f);
  shades.strong_primary = shift_lightness(palette.primary, 0.1f);
  shades.on_strong_primary = readable_on(shades.strong_primary, palette.text);
  return shades;
}

}  // namespace toolkit
