#include "toolkit/layout.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace toolkit {

namespace {

struct Fills {
  bool width = false, height = false;
};

Fills fills(const Element& element);

struct FillsOf {
  Fills operator()(const Container&) const { return {true, true}; }
  Fills operator()(const Column& column) const {
    Fills f;
    for (const auto& child : column.children) {
      const Fills c = fills(child);
      f.width = f.width || c.width;
      f.height = f.height || c.height;
    }
    return f;
  }
  Fills operator()(const Text&) const { return {}; }
  Fills operator()(const HorizontalRule&) const { return {true, false}; }
  Fills operator()(const VerticalSpace&) const { return {false, true}; }
  Fills operator()(const Button&) const { return {}; }
  Fills operator()(const ProgressBar&) const { return {}; }
};

Fills fills(const Element& element) { return std::visit(FillsOf{}, element.node); }

float non_negative(float v) { return std::max(v, 0.0f); }

// Lays out one element within `max`, appending its node and its subtree's nodes
// with positions relative to the element's own origin; the parent moves them.
class Engine {
 public:
  Engine(const TextMeasurer& measurer, float default_text_size, std::vector<LayoutNode>& nodes)
      : measurer_(measurer), default_text_size_(default_text_size), nodes_(nodes) {}

  Size place(const Element& element, Size max) {
    const std::size_t index = nodes_.size();
    nodes_.push_back({&element, {}, {}, {}});
    const Size size = std::visit([&](const auto& node) { return size_of(node, max, index); }, element.node);
    nodes_[index].bounds.width = size.width;
    nodes_[index].bounds.height = size.height;
    return size;
  }

 private:
  void move_subtree(std::size_t first, float dx, float dy) {
    for (std::size_t i = first; i < nodes_.size(); ++i) {
      nodes_[i].bounds.x += dx;
      nodes_[i].bounds.y += dy;
    }
  }

  Size size_of(const Container& container, Size max, std::size_t) {
    const std::size_t first = nodes_.size();
    const Size child = place(*container.child, max);
    move_subtree(first, (max.width - child.width) / 2, 0);
    return max;
  }

  Size size_of(const Column& column, Size max, std::size_t index) {
    const Fills own = fills(*nodes_[index].element);
    const Padding& pad = column.padding;
    const Size inner{non_negative(max.width - pad.left - pad.right), non_negative(max.height - pad.top - pad.bottom)};
    const std::size_t count = column.children.size();
    const float spacing_total = count > 1 ? column.spacing * static_cast<float>(count - 1) : 0;

    // Children that do not fill their height take what they need first; those that
    // fill share what is left (nothing when the rest already overflows). Each child's subtree is laid out where it is first
    // measured and moved into place afterwards.
    std::vector<Size> sizes(count);
    std::vector<std::size_t> first_node(count);
    std::vector<std::vector<LayoutNode>> subtrees(count);
    float used = 0;
    std::size_t fill_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (fills(column.children[i]).height) {
        ++fill_count;
        continue;
      }
      const std::size_t first = nodes_.size();
      sizes[i] = place(column.children[i], inner);
      used += sizes[i].height;
      subtrees[i].assign(std::make_move_iterator(nodes_.begin() + static_cast<std::ptrdiff_t>(first)),
                         std::make_move_iterator(nodes_.end()));
      nodes_.resize(first);
    }
    const float share = fill_count ? non_negative(inner.height - used - spacing_total) / static_cast<float>(fill_count) : 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!fills(column.children[i]).height) continue;
      const std::size_t first = nodes_.size();
      sizes[i] = place(column.children[i], {inner.width, share});
      subtrees[i].assign(std::make_move_iterator(nodes_.begin() + static_cast<std::ptrdiff_t>(first)),
                         std::make_move_iterator(nodes_.end()));
      nodes_.resize(first);
    }

    float content_width = 0, content_height = spacing_total;
    for (const Size& s : sizes) {
      content_width = std::max(content_width, s.width);
      content_height += s.height;
    }
    const float cross = own.width ? inner.width : content_width;

    float y = pad.top;
    for (std::size_t i = 0; i < count; ++i) {
      first_node[i] = nodes_.size();
      nodes_.insert(nodes_.end(), std::make_move_iterator(subtrees[i].begin()), std::make_move_iterator(subtrees[i].end()));
      const float x = pad.left + (column.align_x == AlignX::center ? (cross - sizes[i].width) / 2 : 0);
      move_subtree(first_node[i], x, y);
      y += sizes[i].height + column.spacing;
    }
    // A column that shrinks keeps its content's size even beyond `max`: in a window
    // too small for the screen the content runs off the edge instead of overlapping.
    return {own.width ? max.width : cross + pad.left + pad.right,
            own.height ? max.height : content_height + pad.top + pad.bottom};
  }

  Size size_of(const Text& text, Size max, std::size_t index) {
    const float size = text_size(text, default_text_size_);
    TextLine line = fit_line(text.content, size, max.width, measurer_);
    nodes_[index].line = std::move(line.text);
    return {line.width, line_height_factor * size};
  }

  Size size_of(const HorizontalRule& rule, Size max, std::size_t) { return {max.width, rule.band_height}; }

  Size size_of(const VerticalSpace&, Size max, std::size_t) { return {0, max.height}; }

  Size size_of(const Button& button, Size max, std::size_t) {
    const Padding& pad = button.padding;
    const std::size_t first = nodes_.size();
    const Size content = place(*button.content, {non_negative(max.width - pad.left - pad.right),
                                                  non_negative(max.height - pad.top - pad.bottom)});
    move_subtree(first, pad.left, pad.top);
    return {content.width + pad.left + pad.right, content.height + pad.top + pad.bottom};
  }

  Size size_of(const ProgressBar& bar, Size, std::size_t) { return {bar.width, bar.height}; }

  const TextMeasurer& measurer_;
  float default_text_size_;
  std::vector<LayoutNode>& nodes_;
};

}  // namespace

float text_size(const Text& text, float default_text_size) { return text.size.value_or(default_text_size); }

Layout lay_out(const Element& root, Size viewport, const TextMeasurer& measurer, float default_text_size) {
  Layout layout;
  Engine(measurer, default_text_size, layout.nodes).place(root, viewport);
  // Numbered once the nodes stand in tree order: a column places the children
  // that fill its height after the others.
  std::size_t buttons = 0;
  for (LayoutNode& node : layout.nodes)
    if (std::holds_alternative<Button>(node.element->node)) node.button = buttons++;
  return layout;
}

}  // namespace toolkit
