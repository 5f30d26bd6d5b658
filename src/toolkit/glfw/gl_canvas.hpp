// Draws frames with OpenGL 3 into whatever framebuffer is bound: the renderer's
// draw lists submitted by Dear ImGui's OpenGL 3 backend, on the theme's background.
// Needs a current OpenGL 3.3 context for its whole life.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "toolkit/element.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/theme.hpp"
#include "toolkit/window.hpp"  // StartupFailure

namespace toolkit {

class GlCanvas {
 public:
  // Fails as GraphicsCreationFailed when the OpenGL objects cannot be made.
  [[nodiscard]] static platform::Result<std::unique_ptr<GlCanvas>, StartupFailure> create(float default_text_size);
  // The same with a renderer made beforehand (its fonts found and read).
  [[nodiscard]] static platform::Result<std::unique_ptr<GlCanvas>, StartupFailure> create(
      std::unique_ptr<Renderer> renderer);
  ~GlCanvas();
  GlCanvas(const GlCanvas&) = delete;
  GlCanvas& operator=(const GlCanvas&) = delete;

  void draw(const Element& root, const Theme& theme, int pixel_width, int pixel_height, float scale,
            const InputLook& input);

  [[nodiscard]] const Renderer& renderer() const { return *renderer_; }

 private:
  explicit GlCanvas(std::unique_ptr<Renderer> renderer) : renderer_(std::move(renderer)) {}
  std::unique_ptr<Renderer> renderer_;
  unsigned atlas_texture_ = 0;  // the OpenGL name of the glyph atlas's texture
};

}  // namespace toolkit
