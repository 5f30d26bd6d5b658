#define GLFW_INCLUDE_GLEXT
#include "toolkit/glfw/gl_canvas.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>

namespace toolkit {

namespace {

// The glyph atlas as a one-channel texture that samples as white with the glyphs'
// coverage as alpha, which is what the backend's shader draws text with. The
// backend's own upload expands the atlas to RGBA first and keeps that copy: four
// bytes a texel in the process and four in the driver, for one byte of information.
GLuint upload_atlas(ImFontAtlas& atlas) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  GLint bound = 0, alignment = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLint white_with_coverage[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_coverage);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)));
  // The driver has its copy; the glyph metrics stay, the pixels are not read again
  // until the next rebuild makes new ones.
  atlas.ClearTexData();
  return texture;
}

}  // namespace

platform::Result<std::unique_ptr<GlCanvas>, StartupFailure> GlCanvas::create(float default_text_size) {
  return create(std::make_unique<Renderer>(make_system_font_lookup(), default_text_size));
}

platform::Result<std::unique_ptr<GlCanvas>, StartupFailure> GlCanvas::create(std::unique_ptr<Renderer> renderer) {
  const StartupFailure not_initialised{"GraphicsCreationFailed", "the OpenGL renderer could not be initialised"};
  renderer->make_current();
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return not_initialised;
  // The backend makes its shaders and buffers at its first frame, and with them a
  // texture of the atlas as it is then, which would stay in the driver next to the
  // one uploaded here. Made now, while the atlas holds nothing of ours yet (the
  // backend fills it with its small built-in face), and that texture dropped at once.
  if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
    ImGui_ImplOpenGL3_Shutdown();
    return not_initialised;
  }
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui::GetIO().Fonts->ClearTexData();
  return std::unique_ptr<GlCanvas>(new GlCanvas(std::move(renderer)));
}

GlCanvas::~GlCanvas() {
  renderer_->make_current();
  if (atlas_texture_) glDeleteTextures(1, &atlas_texture_);
  ImGui_ImplOpenGL3_Shutdown();
}

void GlCanvas::draw(const Element& root, const Theme& theme, int pixel_width, int pixel_height, float scale,
                    const InputLook& input) {
  renderer_->make_current();
  if (renderer_->prepare(root, scale)) {
    if (atlas_texture_) glDeleteTextures(1, &atlas_texture_);
    atlas_texture_ = upload_atlas(*ImGui::GetIO().Fonts);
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
