// The element tree that an application's `view` returns: what the screen holds,
// before layout. Only the properties a screen sets are here; the rest are the
// toolkit's defaults, applied by the layout engine and the renderer.
#pragma once

#include <any>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/color.hpp"

namespace toolkit {

// How an element takes space along one axis.
struct Length {
  enum class Kind { shrink, fill, fixed };
  Kind kind = Kind::shrink;
  float pixels = 0;  // for `fixed`

  static constexpr Length shrink() { return {Kind::shrink, 0}; }
  static constexpr Length fill() { return {Kind::fill, 0}; }
  static constexpr Length fixed(float px) { return {Kind::fixed, px}; }
  friend bool operator==(const Length&, const Length&) = default;
};

struct Padding {
  float top = 0, right = 0, bottom = 0, left = 0;
  static constexpr Padding all(float p) { return {p, p, p, p}; }
  friend bool operator==(const Padding&, const Padding&) = default;
};

enum class AlignX { left, center };

struct Element;

// One child; fills the window and places the child at the top, centred horizontally.
struct Container {
  std::vector<Element> child;  // exactly one
};

// Children top to bottom. Shrinks to its content unless a child fills.
struct Column {
  std::vector<Element> children;
  float spacing = 0;
  Padding padding;
  AlignX align_x = AlignX::left;
};

struct Text {
  std::string content;
  std::optional<float> size;    // the default text size when unset
  std::optional<Color> color;   // the theme's text colour when unset
};

// A horizontal rule: a band that fills the width, with a 1-pixel line centred in it.
struct HorizontalRule {
  float band_height = 1;
};

// Empty space whose height fills what is left.
struct VerticalSpace {};

struct Button {
  std::vector<Element> content;  // exactly one
  Padding padding;
  // A copy of this message is sent on every press (pointer pressed and released on the button).
  std::any on_press;
};

struct ProgressBar {
  float min = 0, max = 100;
  float value = 0;  // NaN draws no filled part
  float width = 0;
  float height = 30;
};

struct Element {
  std::variant<Container, Column, Text, HorizontalRule, VerticalSpace, Button, ProgressBar> node;
};

}  // namespace toolkit
