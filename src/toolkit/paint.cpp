#include "toolkit/paint.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace toolkit {

namespace {

ImU32 to_imgui(Color c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }

class Painter {
 public:
  Painter(const Layout& layout, const Theme& theme, const FontSet& fonts, const InputLook& input,
          float default_text_size, ImDrawList& list)
      : layout_(layout),
        theme_(theme),
        shades_(theme.shades()),
        fonts_(fonts),
        input_(input),
        default_text_size_(default_text_size),
        scale_(fonts.scale()),
        list_(list) {}

  void run() {
    // The texts of a button take the colour that stands on the button.
    walk(layout_, theme_.palette.text, [&](const LayoutNode& node, Color text_color) {
      const Rect& b = node.bounds;
      std::visit(
          [&](const auto& element) {
            using T = std::decay_t<decltype(element)>;
            if constexpr (std::is_same_v<T, Text>) {
              paint_text(element, node.line, b, element.color.value_or(text_color));
            } else if constexpr (std::is_same_v<T, HorizontalRule>) {
              paint_rule(b);
            } else if constexpr (std::is_same_v<T, Button>) {
              paint_button(*node.button, b);
              text_color = shades_.on_strong_primary;
            } else if constexpr (std::is_same_v<T, ProgressBar>) {
              paint_bar(element, b);
            }
          },
          node.element->node);
      return text_color;
    });
  }

 private:
  ImVec2 snap(float x, float y) const { return {std::round(x * scale_), std::round(y * scale_)}; }

  void paint_text(const Text& text, const std::string& line, const Rect& b, Color color) {
    ImFont* font = fonts_.font(text_size(text, default_text_size_));
    if (!font || line.empty()) return;
    // The glyphs' ascent-to-descent height is centred in the taller line box, and
    // nothing is drawn outside that box's height: whatever a text holds, its glyphs
    // cannot reach the elements above and below it. Sideways they may overhang the
    // box by what their faces give them.
    const float box_height = b.height * scale_;
    const float top = b.y * scale_;
    std::string storage;
    const std::string_view shown = fonts_.atlas_text(line, storage);
    const ImVec2 at(std::round(b.x * scale_), std::round(top + (box_height - font->FontSize) / 2));
    const float overhang = font->FontSize;
    const ImVec4 clip(b.x * scale_ - overhang, std::round(top), (b.x + b.width) * scale_ + overhang,
                      std::round(top + box_height));
    list_.AddText(font, font->FontSize, at, to_imgui(color), shown.data(), shown.data() + shown.size(), 0, &clip);
  }

  void paint_rule(const Rect& b) {
    const float thickness = std::max(1.0f, std::round(scale_));
    const float top = std::round((b.y + b.height / 2) * scale_ - thickness / 2);
    list_.AddRectFilled(ImVec2(std::round(b.x * scale_), top), ImVec2(std::round((b.x + b.width) * scale_), top + thickness),
                        to_imgui(shades_.strong_background));
  }

  void paint_button(std::size_t index, const Rect& b) {
    const Pointer& pointer = input_.pointer;
    const bool held = pointer.held_button == index;
    const bool over = pointer.over(b);
    if (input_.focus_ring == index) paint_focus_ring(b);
    const Color background = over && !held ? theme_.palette.primary : shades_.strong_primary;
    list_.AddRectFilled(snap(b.x, b.y), snap(b.x + b.width, b.y + b.height), to_imgui(background),
                        corner_radius * scale_);
  }

  // A band of the text colour around the button with a gap of background between:
  // the outer shape filled with the ring's colour, the inner one with the background.
  void paint_focus_ring(const Rect& b) {
    const float outer = focus_ring_gap + focus_ring_width;
    list_.AddRectFilled(snap(b.x - outer, b.y - outer), snap(b.x + b.width + outer, b.y + b.height + outer),
                        to_imgui(theme_.palette.text), (corner_radius + outer) * scale_);
    list_.AddRectFilled(snap(b.x - focus_ring_gap, b.y - focus_ring_gap),
                        snap(b.x + b.width + focus_ring_gap, b.y + b.height + focus_ring_gap),
                        to_imgui(theme_.palette.background), (corner_radius + focus_ring_gap) * scale_);
  }

  void paint_bar(const ProgressBar& bar, const Rect& b) {
    const ImVec2 from = snap(b.x, b.y), to = snap(b.x + b.width, b.y + b.height);
    list_.AddRectFilled(from, to, to_imgui(shades_.strong_background), corner_radius * scale_);
    const float range = bar.max - bar.min;
    const float share = range > 0 ? (bar.value - bar.min) / range : 0;
    if (std::isnan(share) || share <= 0) return;
    const float right = std::round(from.x + (to.x - from.x) * std::min(share, 1.0f));
    if (right > from.x) list_.AddRectFilled(from, ImVec2(right, to.y), to_imgui(theme_.palette.primary), corner_radius * scale_);
  }

  const Layout& layout_;
  const Theme& theme_;
  Shades shades_;
  const FontSet& fonts_;
  const InputLook& input_;
  float default_text_size_;
  float scale_;
  ImDrawList& list_;
};

}  // namespace

void paint(const Layout& layout, const Theme& theme, const FontSet& fonts, const InputLook& input,
           float default_text_size, ImDrawList& list) {
  Painter(layout, theme, fonts, input, default_text_size, list).run();
}

}  // namespace toolkit
