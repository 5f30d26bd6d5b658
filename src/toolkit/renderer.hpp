// One frame from tree to draw data: fonts for the tree, layout for the pixel
// size, draw lists. Owns its Dear ImGui context, so a window and an offscreen
// canvas can each have one. The software canvas fills the draw data that `paint`
// returns into pixels; without it (layout tests, benchmarks) the data is not drawn.
#pragma once

#include <imgui.h>

#include <memory>
#include <vector>

#include "toolkit/element.hpp"
#include "toolkit/font_lookup.hpp"
#include "toolkit/font_set.hpp"
#include "toolkit/layout.hpp"
#include "toolkit/paint.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {

class Renderer {
 public:
  Renderer(std::unique_ptr<FontLookup> lookup, float default_text_size);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Makes this renderer's Dear ImGui context current (backends act on the current one).
  void make_current();

  // Fonts for every text size of the tree at this scale. True when the atlas was rebuilt.
  bool prepare(const Element& root, float scale);
  // The same, with the atlas built now for those sizes and the characters every
  // atlas holds: the part of a first frame that needs neither the window nor the
  // layout, done ahead (on another thread) while the window is being made. The
  // frame that follows draws exactly what it would have drawn without it.
  void prepare_ahead(const Element& root, float scale);

  // Lays the tree out for a framebuffer of this many pixels (logical size = pixels
  // / scale), gives the atlas the characters of its lines and records the frame.
  // The result lives until the next call.
  ImDrawData* paint(const Element& root, const Theme& theme, int pixel_width, int pixel_height, const InputLook& input);

  [[nodiscard]] const Layout& layout() const { return layout_; }
  [[nodiscard]] const FontSet& fonts() const { return fonts_; }
  [[nodiscard]] ImFontAtlas& atlas() { return fonts_.atlas(); }

 private:
  FontSet fonts_;
  float default_text_size_;
  ImGuiContext* context_;
  Layout layout_;
};

}  // namespace toolkit
