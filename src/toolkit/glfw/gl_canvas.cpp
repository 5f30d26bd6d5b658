#include "toolkit/glfw/gl_canvas.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>

namespace toolkit {

std::unique_ptr<GlCanvas> GlCanvas::create(float default_text_size) {
  auto renderer = std::make_unique<Renderer>(make_system_font_lookup(), default_text_size);
  renderer->make_current();
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return nullptr;
  return std::unique_ptr<GlCanvas>(new GlCanvas(std::move(renderer)));
}

GlCanvas::~GlCanvas() {
  renderer_->make_current();
  ImGui_ImplOpenGL3_Shutdown();
}

void GlCanvas::draw(const Element& root, const Theme& theme, int pixel_width, int pixel_height, float scale,
                    const InputLook& input) {
  renderer_->make_current();
  if (renderer_->prepare(root, scale)) {
    // The backend uploads the atlas once; a rebuilt atlas needs a new texture.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  ImGui_ImplOpenGL3_NewFrame();
  ImDrawData* data = renderer_->paint(root, theme, pixel_width, pixel_height, input);
  glViewport(0, 0, pixel_width, pixel_height);
  const Color& background = theme.palette.background;
  glClearColor(background.r, background.g, background.b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(data);
}

}  // namespace toolkit
