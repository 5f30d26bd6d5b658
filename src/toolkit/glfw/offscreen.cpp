#define GLFW_INCLUDE_GLEXT
#include "toolkit/glfw/offscreen.hpp"

#include <GLFW/glfw3.h>

#include <cstdio>

#include "toolkit/glfw/gl_canvas.hpp"

namespace toolkit {

namespace {

// Framebuffer objects are OpenGL 3.0; the system library need not export them.
struct FramebufferApi {
  PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
  PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;

  bool load() {
    gen_framebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(glfwGetProcAddress("glGenFramebuffers"));
    delete_framebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(glfwGetProcAddress("glDeleteFramebuffers"));
    bind_framebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(glfwGetProcAddress("glBindFramebuffer"));
    gen_renderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(glfwGetProcAddress("glGenRenderbuffers"));
    delete_renderbuffers = reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(glfwGetProcAddress("glDeleteRenderbuffers"));
    bind_renderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(glfwGetProcAddress("glBindRenderbuffer"));
    renderbuffer_storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(glfwGetProcAddress("glRenderbufferStorage"));
    framebuffer_renderbuffer =
        reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(glfwGetProcAddress("glFramebufferRenderbuffer"));
    check_framebuffer_status =
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(glfwGetProcAddress("glCheckFramebufferStatus"));
    return gen_framebuffers && delete_framebuffers && bind_framebuffer && gen_renderbuffers && delete_renderbuffers &&
           bind_renderbuffer && renderbuffer_storage && framebuffer_renderbuffer && check_framebuffer_status;
  }
};

std::string last_glfw_error() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description ? description : "unknown GLFW error";
}

}  // namespace

struct OffscreenCanvas::State {
  GLFWwindow* window = nullptr;
  FramebufferApi gl;
  std::unique_ptr<GlCanvas> canvas;
  GLuint framebuffer = 0, colour = 0;
  int width = 0, height = 0;

  ~State() {
    if (window) {
      glfwMakeContextCurrent(window);
      canvas.reset();
      if (framebuffer) gl.delete_framebuffers(1, &framebuffer);
      if (colour) gl.delete_renderbuffers(1, &colour);
      glfwDestroyWindow(window);
    }
    glfwTerminate();
  }

  void resize(int w, int h) {
    if (w == width && h == height && framebuffer) return;
    if (framebuffer) gl.delete_framebuffers(1, &framebuffer);
    if (colour) gl.delete_renderbuffers(1, &colour);
    gl.gen_renderbuffers(1, &colour);
    gl.bind_renderbuffer(GL_RENDERBUFFER, colour);
    gl.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    gl.gen_framebuffers(1, &framebuffer);
    gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    width = w;
    height = h;
  }
};

platform::Result<std::unique_ptr<OffscreenCanvas>, StartupFailure> OffscreenCanvas::create(float default_text_size) {
  if (!glfwInit()) return StartupFailure{"WindowCreationFailed", "no window system: " + last_glfw_error()};
  auto state = std::make_unique<State>();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_SAMPLES, 0);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  state->window = glfwCreateWindow(1, 1, "offscreen", nullptr, nullptr);
  if (!state->window) return StartupFailure{"GraphicsCreationFailed", "no OpenGL 3.3 context: " + last_glfw_error()};
  glfwMakeContextCurrent(state->window);
  if (!state->gl.load()) return StartupFailure{"GraphicsCreationFailed", "no framebuffer objects"};
  auto canvas = GlCanvas::create(default_text_size);
  if (!canvas) return std::move(canvas).error();
  state->canvas = std::move(canvas).value();
  return std::make_unique<OffscreenCanvas>(std::move(state));
}

OffscreenCanvas::OffscreenCanvas(std::unique_ptr<State> state) : state_(std::move(state)) {}
OffscreenCanvas::~OffscreenCanvas() = default;

Image OffscreenCanvas::render(const Element& root, const Theme& theme, const OffscreenFrame& frame) {
  State& s = *state_;
  glfwMakeContextCurrent(s.window);
  s.resize(frame.pixel_width, frame.pixel_height);
  s.gl.bind_framebuffer(GL_FRAMEBUFFER, s.framebuffer);
  s.canvas->draw(root, theme, frame.pixel_width, frame.pixel_height, frame.scale, {frame.pointer, frame.focus_ring});
  glFinish();

  Image image{frame.pixel_width, frame.pixel_height, {}};
  const std::size_t row = static_cast<std::size_t>(frame.pixel_width) * 4;
  std::vector<std::uint8_t> upside_down(row * static_cast<std::size_t>(frame.pixel_height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, frame.pixel_width, frame.pixel_height, GL_RGBA, GL_UNSIGNED_BYTE, upside_down.data());
  image.rgba.resize(upside_down.size());
  // OpenGL's rows run bottom to top.
  for (int y = 0; y < frame.pixel_height; ++y)
    std::copy_n(upside_down.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(frame.pixel_height - 1 - y)),
                row, image.rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)));
  return image;
}

const Layout& OffscreenCanvas::layout() const { return state_->canvas->renderer().layout(); }
const FontSet& OffscreenCanvas::fonts() const { return state_->canvas->renderer().fonts(); }

}  // namespace toolkit
