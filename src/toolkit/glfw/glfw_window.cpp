// The Linux window backend: GLFW window, OpenGL 3 context, Dear ImGui draw lists.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <atomic>
#include <memory>
#include <string>

#include "toolkit/window.hpp"

namespace toolkit {
namespace {

struct GlfwError {
  int code = 0;
  std::string description;
};
GlfwError last_error;

void on_glfw_error(int code, const char* description) { last_error = {code, description ? description : ""}; }

std::string error_description(const char* fallback) {
  return last_error.description.empty() ? fallback : last_error.description;
}

class GlfwWindow final : public Window {
 public:
  explicit GlfwWindow(GLFWwindow* window) : window_(window) {}

  ~GlfwWindow() override {
    // Workers may still hold the waker; once this is false they no longer touch GLFW.
    alive_->store(false);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window_);
    glfwTerminate();
  }

  void show() override { glfwShowWindow(window_); }
  void maximize() override { glfwMaximizeWindow(window_); }
  void set_title(const std::string& title) override { glfwSetWindowTitle(window_, title.c_str()); }

  std::function<void()> waker() override {
    return [alive = alive_] {
      if (alive->load()) glfwPostEmptyEvent();
    };
  }

  Events wait(const std::function<void(const std::any&)>&) override {
    glfwWaitEvents();
    return {glfwWindowShouldClose(window_) != 0};
  }

  void draw(const Element&, const Theme& theme) override {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::Render();
    glViewport(0, 0, width, height);
    glClearColor(theme.palette.background.r, theme.palette.background.g, theme.palette.background.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window_);
  }

 private:
  GLFWwindow* window_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace

std::variant<std::unique_ptr<Window>, StartupFailure> create_native_window(const WindowSettings& settings) {
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return StartupFailure{"WindowCreationFailed", error_description("the window system is not available")};

  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // shown once the renderer exists
  glfwWindowHint(GLFW_RESIZABLE, settings.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, settings.decorations ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, settings.transparent ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_FLOATING, GLFW_FALSE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHint(GLFW_SAMPLES, settings.antialiasing ? 4 : 0);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);

  GLFWwindow* window = glfwCreateWindow(static_cast<int>(settings.width), static_cast<int>(settings.height),
                                        settings.title.c_str(), nullptr, nullptr);
  if (window == nullptr) {
    const bool no_context = last_error.code == GLFW_API_UNAVAILABLE || last_error.code == GLFW_VERSION_UNAVAILABLE ||
                            last_error.code == GLFW_FORMAT_UNAVAILABLE;
    StartupFailure failure{no_context ? "GraphicsCreationFailed" : "WindowCreationFailed",
                           error_description("the window could not be created")};
    glfwTerminate();
    return failure;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return StartupFailure{"GraphicsCreationFailed", "the OpenGL renderer could not be initialised"};
  }
  return std::unique_ptr<Window>(std::make_unique<GlfwWindow>(window));
}

}  // namespace toolkit
