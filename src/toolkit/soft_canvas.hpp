// Draws frames on the processor into a pixel buffer that a window backend hands to
// the window system as it is (X11 images, Windows device-independent bitmaps): the
// renderer's draw lists filled on the theme's background, glyphs sampled from the
// atlas as a graphics card would sample them (bilinear, coverage as alpha).
//
// The window shows a few texts, a button and a bar. Drawing them here costs less than
// a graphics driver does before it draws anything: loading it, making its context,
// compiling its shaders; on a machine without a graphics card that driver compiles
// them with a whole compiler on every start and keeps tens of megabytes for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/element.hpp"
#include "toolkit/paint.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/theme.hpp"
#include "toolkit/window.hpp"  // WindowSettings

struct ImDrawData;
struct ImFontAtlas;

namespace toolkit {

// Memory that a frame is drawn into, owned by someone else (the window system's
// shared image, a bitmap): rows top to bottom, no padding; each pixel 0x00RRGGBB,
// which is what both X11's 24-bit TrueColor images and Windows's 32-bit bitmaps hold
// on a little-endian machine.
struct PixelTarget {
  int width = 0, height = 0;
  std::uint32_t* pixels = nullptr;  // width * height of them
};

// A frame that owns its pixels, laid out as a PixelTarget's.
struct PixelFrame {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;

  [[nodiscard]] PixelTarget target() { return {width, height, pixels.data()}; }
};

// Fills `frame` with `background`, then draws the lists over it: triangles with
// interpolated colours, textured from the atlas's one-byte coverage, blended as
// source-alpha over, each command cut to its clip rectangle.
void rasterize(const ImDrawData& data, const ImFontAtlas& atlas, const Color& background, PixelTarget frame);
inline void rasterize(const ImDrawData& data, const ImFontAtlas& atlas, const Color& background, PixelFrame& frame) {
  rasterize(data, atlas, background, frame.target());
}

// Why the canvas cannot draw a window with these settings (it has no multisampling
// and draws opaque windows only), or empty when it can.
[[nodiscard]] std::string settings_refusal(const WindowSettings& settings);

class SoftCanvas {
 public:
  explicit SoftCanvas(std::unique_ptr<Renderer> renderer);
  ~SoftCanvas();
  SoftCanvas(const SoftCanvas&) = delete;
  SoftCanvas& operator=(const SoftCanvas&) = delete;

  // Draws into the canvas's own frame, made at this size.
  const PixelFrame& draw(const Element& root, const Theme& theme, int pixel_width, int pixel_height, float scale,
                         const InputLook& input);
  // Draws straight into memory the window system reads (a shared image), so that a
  // frame is held once, not once here and once more where it is shown.
  void draw(const Element& root, const Theme& theme, PixelTarget target, float scale, const InputLook& input);

  [[nodiscard]] const Renderer& renderer() const { return *renderer_; }
  [[nodiscard]] const PixelFrame& frame() const { return frame_; }

 private:
  std::unique_ptr<Renderer> renderer_;
  PixelFrame frame_;  // only for callers that draw into the canvas's own frame
};

}  // namespace toolkit
