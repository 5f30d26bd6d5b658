// Colours with components from 0 to 1.
#pragma once

namespace toolkit {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
  static constexpr Color from_rgb8(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }
};

}  // namespace toolkit
