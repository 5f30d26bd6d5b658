// The layout engine: places every element of a tree in a viewport. Pure: given
// the same tree, viewport and text measurer it gives the same rectangles, so it
// is tested without a window or a font.
#pragma once

#include <cassert>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/element.hpp"
#include "toolkit/text_line.hpp"

namespace toolkit {

struct Size {
  float width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  [[nodiscard]] bool contains(float px, float py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A text box is this many times its size high.
inline constexpr float line_height_factor = 1.3f;

struct LayoutNode {
  const Element* element;  // points into the tree that was laid out
  Rect bounds;             // absolute, in viewport units
  // Buttons: their number in tree order, given here once so that painting,
  // input and assistive technology all name a button the same way.
  std::optional<std::size_t> button;
  // Texts: the one line shown in the box (`fit_line` for the width the text was given).
  std::string line;
};

struct Layout {
  // Every element once, in tree order (parent before its children, children in order).
  std::vector<LayoutNode> nodes;
};

// The text size an element of the tree is drawn at.
[[nodiscard]] float text_size(const Text& text, float default_text_size);

[[nodiscard]] Layout lay_out(const Element& root, Size viewport, const TextMeasurer& measurer,
                             float default_text_size);

// `walk` over the tree a layout was made from, visiting each element's node:
// `visit(node, outer)`. The nodes are in the walk's order; each is checked to be
// the element's own, so an engine that ever placed them otherwise is caught
// rather than painting one element with another's bounds.
template <class Context, class Visit>
void walk(const Layout& layout, Context context, Visit&& visit) {
  if (layout.nodes.empty()) return;
  std::size_t next = 0;
  walk(*layout.nodes.front().element, context, [&](const Element& element, Context& outer) {
    assert(next < layout.nodes.size() && layout.nodes[next].element == &element);
    (void)element;
    return visit(layout.nodes[next++], outer);
  });
}

}  // namespace toolkit
