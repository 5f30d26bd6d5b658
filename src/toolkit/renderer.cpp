#include "toolkit/renderer.hpp"

namespace toolkit {

Renderer::Renderer(std::unique_ptr<FontLookup> lookup, float default_text_size)
    : fonts_(std::move(lookup)), default_text_size_(default_text_size), context_(ImGui::CreateContext(&fonts_.atlas())) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
}

Renderer::~Renderer() { ImGui::DestroyContext(context_); }

void Renderer::make_current() { ImGui::SetCurrentContext(context_); }

bool Renderer::prepare(const Element& root, float scale) { return fonts_.prepare(root, default_text_size_, scale); }

void Renderer::prepare_ahead(const Element& root, float scale) {
  fonts_.prepare(root, default_text_size_, scale);
  fonts_.build();
}

ImDrawData* Renderer::paint(const Element& root, const Theme& theme, int pixel_width, int pixel_height,
                            const InputLook& input) {
  make_current();
  const float scale = fonts_.scale() > 0 ? fonts_.scale() : 1.0f;
  layout_ = lay_out(root, {static_cast<float>(pixel_width) / scale, static_cast<float>(pixel_height) / scale}, fonts_,
                    default_text_size_);
  // The glyphs of the lines just laid out, which are all a text can show.
  fonts_.prepare(layout_);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(pixel_width), static_cast<float>(pixel_height));
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  toolkit::paint(layout_, theme, fonts_, input, default_text_size_, *ImGui::GetBackgroundDrawList());
  ImGui::Render();
  return ImGui::GetDrawData();
}

}  // namespace toolkit
