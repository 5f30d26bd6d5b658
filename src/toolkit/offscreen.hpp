// Renders frames into memory instead of a window, with the same software canvas as
// the window: for pixel tests and for screenshots without a desktop or a display.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/element.hpp"
#include "toolkit/font_set.hpp"
#include "toolkit/paint.hpp"
#include "toolkit/soft_canvas.hpp"
#include "toolkit/theme.hpp"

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
  [[nodiscard]] static std::unique_ptr<OffscreenCanvas> create(float default_text_size = 16);
  ~OffscreenCanvas();
  OffscreenCanvas(const OffscreenCanvas&) = delete;
  OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

  [[nodiscard]] Image render(const Element& root, const Theme& theme, const OffscreenFrame& frame);
  // The layout of the last frame, in logical pixels.
  [[nodiscard]] const Layout& layout() const;
  // The fonts the frames are drawn with.
  [[nodiscard]] const FontSet& fonts() const;

  explicit OffscreenCanvas(std::unique_ptr<SoftCanvas> canvas) : canvas_(std::move(canvas)) {}

 private:
  std::unique_ptr<SoftCanvas> canvas_;
};

}  // namespace toolkit
