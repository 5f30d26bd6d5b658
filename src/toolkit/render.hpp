// Draws a laid-out element tree into a Dear ImGui draw list with the theme's
// default styles: text, rule, button and progress bar. Knows nothing of the
// graphics API that later submits the list.
#pragma once

#include <imgui.h>

#include <any>
#include <cstddef>
#include <optional>
#include <vector>

#include "toolkit/element.hpp"
#include "toolkit/font_set.hpp"
#include "toolkit/layout.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {

struct Point {
  float x = 0, y = 0;
};

// The pointer as the window last saw it, in logical pixels.
struct Pointer {
  std::optional<Point> position;           // empty while outside the window
  std::optional<std::size_t> held_button;  // a button pressed and not yet released
};

// A button of the laid-out tree, numbered in tree order.
struct ButtonTarget {
  Rect bounds;
  const std::any* message;  // points into the tree
};

[[nodiscard]] std::vector<ButtonTarget> button_targets(const Layout& layout);
[[nodiscard]] std::optional<std::size_t> button_at(const std::vector<ButtonTarget>& buttons, Point point);

// Radius of the rounded corners of buttons and progress bars, in logical pixels.
inline constexpr float corner_radius = 2;

// Paints the tree that `layout` was made from. Sizes are scaled by the font
// set's scale; rectangles are snapped to whole pixels so edges stay sharp.
void paint(const Layout& layout, const Theme& theme, const FontSet& fonts, const Pointer& pointer,
           float default_text_size, ImDrawList& list);

}  // namespace toolkit
