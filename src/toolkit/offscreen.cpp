#include "toolkit/offscreen.hpp"

namespace toolkit {

std::unique_ptr<OffscreenCanvas> OffscreenCanvas::create(float default_text_size) {
  return std::make_unique<OffscreenCanvas>(
      std::make_unique<SoftCanvas>(std::make_unique<Renderer>(make_system_font_lookup(), default_text_size)));
}

OffscreenCanvas::~OffscreenCanvas() = default;

Image OffscreenCanvas::render(const Element& root, const Theme& theme, const OffscreenFrame& frame) {
  const PixelFrame& pixels =
      canvas_->draw(root, theme, frame.pixel_width, frame.pixel_height, frame.scale, {frame.pointer, frame.focus_ring});
  Image image{pixels.width, pixels.height, std::vector<std::uint8_t>(pixels.pixels.size() * 4)};
  for (std::size_t i = 0; i < pixels.pixels.size(); ++i) {
    const std::uint32_t p = pixels.pixels[i];
    image.rgba[i * 4] = static_cast<std::uint8_t>(p >> 16);
    image.rgba[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
    image.rgba[i * 4 + 2] = static_cast<std::uint8_t>(p);
    image.rgba[i * 4 + 3] = 255;
  }
  return image;
}

const Layout& OffscreenCanvas::layout() const { return canvas_->renderer().layout(); }
const FontSet& OffscreenCanvas::fonts() const { return canvas_->renderer().fonts(); }

}  // namespace toolkit
