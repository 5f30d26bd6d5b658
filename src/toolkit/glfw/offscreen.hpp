// Renders frames into memory instead of a window, through the same OpenGL path as
// the window: for pixel tests and for screenshots without a desktop. Needs an X
// display (a virtual one serves) for its hidden context.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.hpp"

#include "toolkit/element.hpp"
#include "toolkit/font_set.hpp"
#include "toolkit/paint.hpp"
#include "toolkit/theme.hpp"
#include "toolkit/window.hpp"  // StartupFailure

namespace toolkit {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom

  [[nodiscard]] std::array<int, 3> rgb(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};

struct OffscreenFrame {
  int pixel_width = 1024, pixel_height = 768;
  float scale = 1;
  Pointer pointer;
  std::optional<std::size_t> focus_ring;
};

class OffscreenCanvas {
 public:
  struct State;
  // Fails as a window would fail to start when no OpenGL 3.3 context can be had.
  [[nodiscard]] static platform::Result<std::unique_ptr<OffscreenCanvas>, StartupFailure> create(
      float default_text_size = 16);
  ~OffscreenCanvas();
  OffscreenCanvas(const OffscreenCanvas&) = delete;
  OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

  [[nodiscard]] Image render(const Element& root, const Theme& theme, const OffscreenFrame& frame);
  // The layout of the last frame, in logical pixels.
  [[nodiscard]] const Layout& layout() const;
  // The fonts the frames are drawn with.
  [[nodiscard]] const FontSet& fonts() const;

  explicit OffscreenCanvas(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace toolkit
