// The Linux window backend: a GLFW window without a graphics context, the renderer's
// Dear ImGui draw lists drawn by the software canvas and put into it as X11 images.
// Input is handled here rather than by Dear ImGui: the raw pointer and key events go
// to the toolkit's Interaction, and `wait` returns only when something changed what
// the screen shows, so an idle window costs no CPU.
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/accessibility.hpp"
#include "toolkit/glfw/atk_adapter.hpp"
#include "toolkit/glfw/x11_image.hpp"
#include "toolkit/interaction.hpp"
#include "toolkit/paint.hpp"
#include "toolkit/screen_core.hpp"
#include "toolkit/soft_canvas.hpp"
#include "toolkit/window.hpp"

// GLFW's X11 handles, as glfw3native.h declares them; that header also wants the
// headers of X extensions this backend never calls.
extern "C" {
Display* glfwGetX11Display(void);
::Window glfwGetX11Window(GLFWwindow* window);
}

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

// From the primary monitor's refresh rate.
std::chrono::steady_clock::duration display_frame_interval() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  return frame_interval_at(mode ? mode->refreshRate : 0);
}

Key key_of(int glfw_key) {
  switch (glfw_key) {
    case GLFW_KEY_TAB: return Key::tab;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: return Key::enter;
    case GLFW_KEY_SPACE: return Key::space;
    default: return Key::other;
  }
}

// Shared with the waker, which workers may call after the window is gone.
struct WakeState {
  std::atomic<bool> alive{true};
  std::atomic<bool> woken{false};
  // Its answers for the keys offered to it, in order: whether it took each.
  std::mutex keys_mutex;
  std::deque<bool> key_answers;
};

class GlfwWindow final : public Window {
 public:
  GlfwWindow(GLFWwindow* window, std::future<std::unique_ptr<Renderer>> renderer, std::unique_ptr<X11Image> image,
             std::string title)
      : window_(window),
        renderer_(std::move(renderer)),
        image_(std::move(image)),
        screen_(std::move(title), [window] {
          std::pair<int, int> origin;
          glfwGetWindowPos(window, &origin.first, &origin.second);
          return origin;
        }) {
    accessibility_ = start_atk_adapter(
        screen_.press_requester(waker()),
        [wake = wake_, post = waker()](bool taken) {
          {
            std::lock_guard lock(wake->keys_mutex);
            wake->key_answers.push_back(taken);
          }
          post();
        });
    screen_.set_adapter(accessibility_.get());
    glfwSetWindowUserPointer(window_, this);
    glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double x, double y) { self(w).on_cursor(x, y); });
    glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int entered) {
      if (!entered) {
        self(w).on_cursor_left();
        return;
      }
      // GLFW reports no position equal to the last one it reported, so a pointer that
      // comes back to the pixel it left from (or that a closing window uncovers where
      // it stood) would otherwise stay outside for hover and click until it moves.
      double x = 0, y = 0;
      glfwGetCursorPos(w, &x, &y);
      self(w).on_cursor(x, y);
    });
    glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int button, int action, int) {
      if (button == GLFW_MOUSE_BUTTON_LEFT) self(w).changed(self(w).input().pointer_button(action == GLFW_PRESS));
    });
    glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
      self(w).on_key(key, scancode, action, mods);
    });
    glfwSetWindowFocusCallback(window_, [](GLFWwindow* w, int focused) {
      self(w).screen_.set_active(focused != 0);
      if (!focused) self(w).changed(self(w).input().focus_lost());
      self(w).screen_.republish();
    });
    glfwSetWindowPosCallback(window_, [](GLFWwindow* w, int, int) { self(w).screen_.republish(); });
    glfwSetFramebufferSizeCallback(window_, [](GLFWwindow* w, int, int) { self(w).redraw_ = true; });
    glfwSetWindowRefreshCallback(window_, [](GLFWwindow* w) { self(w).redraw_ = true; });
    glfwSetWindowContentScaleCallback(window_, [](GLFWwindow* w, float, float) { self(w).redraw_ = true; });
  }

  ~GlfwWindow() override {
    // Workers may still hold the waker; once this is false they no longer touch GLFW.
    wake_->alive.store(false);
    screen_.set_adapter(nullptr);
    accessibility_.reset();
    image_.reset();
    canvas_.reset();
    if (renderer_.valid()) renderer_.wait();
    glfwDestroyWindow(window_);
  }

  void show() override { glfwShowWindow(window_); }
  void maximize() override { glfwMaximizeWindow(window_); }
  void set_title(const std::string& title) override {
    glfwSetWindowTitle(window_, title.c_str());
    screen_.set_title(title);
  }

  std::function<void()> waker() override {
    return [wake = wake_] {
      if (!wake->alive.load()) return;
      wake->woken.store(true);
      glfwPostEmptyEvent();
    };
  }

  Events wait(const std::function<void(MessageId)>& on_press, std::optional<TimePoint> until) override {
    for (;;) {
      const std::optional<TimePoint> wake = frame_memory_until_ && (!until || *frame_memory_until_ < *until)
                                                ? frame_memory_until_
                                                : until;
      if (!wake) {
        glfwWaitEvents();
      } else if (const auto left = *wake - std::chrono::steady_clock::now(); left > left.zero()) {
        glfwWaitEventsTimeout(std::chrono::duration<double>(left).count());
      } else {
        glfwPollEvents();
      }
      if (frame_memory_until_ && std::chrono::steady_clock::now() >= *frame_memory_until_) {
        image_->release();
        frame_memory_until_.reset();
      }
      if (glfwWindowShouldClose(window_)) return {true};
      screen_.take_requested_presses();
      take_keys();
      const auto presses = input().take_presses();
      for (const auto& message : presses) on_press(message);
      const bool pressed = !presses.empty();
      const bool woken = wake_->woken.exchange(false);
      screen_.republish_if_focus_moved();
      if (pressed || woken || std::exchange(redraw_, false)) return {false};
      if (until && std::chrono::steady_clock::now() >= *until) return {false};
    }
  }

  std::chrono::steady_clock::duration frame_interval() const override { return frame_interval_; }

  void draw(const Element& root, const Theme& theme) override {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    if (width <= 0 || height <= 0) return;  // minimized
    const float scale = content_scale();
    const PixelTarget target = image_->frame(width, height);
    SoftCanvas& canvas = this->canvas();
    screen_.paint([&](const InputLook& look) -> const Layout& {
      canvas.draw(root, theme, target, scale, look);
      return canvas.renderer().layout();
    });
    image_->present();
    // A window that shows the same picture for a while (the idle screen) needs no
    // frame in memory: the display keeps what it was given. Frames that follow each
    // other (a download's progress) keep drawing into the same memory.
    frame_memory_until_ = std::chrono::steady_clock::now() + frame_memory_kept_for;
    screen_.publish(canvas.renderer().layout(), scale, width, height);
  }

 private:
  static GlfwWindow& self(GLFWwindow* w) { return *static_cast<GlfwWindow*>(glfwGetWindowUserPointer(w)); }

  // The renderer is made on another thread while the window is made and shown; the
  // first frame is the first to need it.
  SoftCanvas& canvas() {
    if (!canvas_) canvas_ = std::make_unique<SoftCanvas>(renderer_.get());
    return *canvas_;
  }

  float content_scale() const {
    float x = 1, y = 1;
    glfwGetWindowContentScale(window_, &x, &y);
    return x > 0 ? x : 1.0f;
  }

  // Cursor positions come in window coordinates; the layout is in logical
  // pixels of the framebuffer.
  Point to_logical(double x, double y) const {
    int window_width = 0, window_height = 0, pixel_width = 0, pixel_height = 0;
    glfwGetWindowSize(window_, &window_width, &window_height);
    glfwGetFramebufferSize(window_, &pixel_width, &pixel_height);
    const float scale = content_scale();
    const double fx = window_width > 0 ? static_cast<double>(pixel_width) / window_width : 1.0;
    const double fy = window_height > 0 ? static_cast<double>(pixel_height) / window_height : 1.0;
    return {static_cast<float>(x * fx / scale), static_cast<float>(y * fy / scale)};
  }

  Interaction& input() { return screen_.input(); }

  // A screen reader listening to the keyboard is asked first whether it takes the
  // key (its own commands, such as Insert+Space or the keypad's Enter); the key
  // waits for the answer, behind those still waiting, and the window carries on.
  void on_key(int key, int scancode, int action, int mods) {
    PendingKey pending{key_of(key), action != GLFW_RELEASE, (mods & GLFW_MOD_SHIFT) != 0, false};
    if (accessibility_) pending.offered = accessibility_->offer_key(atk_key(scancode, mods, pending.down));
    if (!pending.offered && pending_keys_.empty()) {
      changed(input().key(pending.key, pending.down, pending.shift));
      return;
    }
    pending_keys_.push_back(pending);
  }

  void take_keys() {
    if (pending_keys_.empty()) return;
    std::deque<bool> answers;
    {
      std::lock_guard lock(wake_->keys_mutex);
      answers.swap(wake_->key_answers);
    }
    while (!pending_keys_.empty()) {
      const PendingKey key = pending_keys_.front();
      bool taken = false;
      if (key.offered) {
        if (answers.empty()) break;
        taken = answers.front();
        answers.pop_front();
      }
      pending_keys_.pop_front();
      if (!taken) changed(input().key(key.key, key.down, key.shift));
    }
  }

  void changed(bool picture_changed) { redraw_ = redraw_ || picture_changed; }

  void on_cursor(double x, double y) { changed(input().pointer_moved(to_logical(x, y))); }
  void on_cursor_left() { changed(input().pointer_left()); }

  GLFWwindow* window_;
  std::future<std::unique_ptr<Renderer>> renderer_;  // until the first frame takes it
  std::unique_ptr<SoftCanvas> canvas_;
  std::unique_ptr<X11Image> image_;
  std::shared_ptr<WakeState> wake_ = std::make_shared<WakeState>();
  ScreenCore screen_;
  std::unique_ptr<AtkAdapter> accessibility_;
  struct PendingKey {
    Key key;
    bool down, shift;
    bool offered;  // an answer comes for it
  };
  std::deque<PendingKey> pending_keys_;
  bool redraw_ = false;
  static constexpr std::chrono::seconds frame_memory_kept_for{1};
  std::optional<TimePoint> frame_memory_until_;  // while the last frame's memory is held
  std::chrono::steady_clock::duration frame_interval_ = display_frame_interval();
};

// Whether the calling thread is the process's only one: the environment may be
// changed then without racing another thread's reading of it.
bool only_thread() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8) == 1;
  return false;
}

// GLFW's start opens an X input method. Where no input method server is named,
// that is Xlib's own, which first parses the locale's compose table: 512 KB for the
// UTF-8 locales, read a character at a time, some 5 ms before the window can be
// made. Compose sequences only make characters, and the window takes none: its
// keys come from GLFW's key events, which GLFW reports whether or not the input
// method holds the key back. So Xlib is pointed at an empty table (XCOMPOSEFILE)
// for GLFW's start only; the environment is then put back as it was, so that what
// the process starts later (the setup program) inherits the user's. Not done while
// other threads run: setenv would race their getenv.
class EmptyComposeTable {
 public:
  EmptyComposeTable() : applied_(only_thread()) {
    if (!applied_) return;
    if (const char* given = std::getenv(variable)) previous_ = given;
    setenv(variable, "/dev/null", 1);
  }
  ~EmptyComposeTable() {
    if (!applied_) return;
    if (previous_) setenv(variable, previous_->c_str(), 1);
    else unsetenv(variable);
  }
  EmptyComposeTable(const EmptyComposeTable&) = delete;
  EmptyComposeTable& operator=(const EmptyComposeTable&) = delete;

 private:
  static constexpr const char* variable = "XCOMPOSEFILE";
  bool applied_;
  std::optional<std::string> previous_;
};

bool start_glfw() {
  const EmptyComposeTable empty_table;
  return glfwInit() == GLFW_TRUE;
}

// GLFW's one connection to the display, which every window of the process shares.
class GlfwEventLoop final : public EventLoop {
 public:
  GlfwEventLoop() {
    glfwSetErrorCallback(on_glfw_error);
    if (start_glfw()) connected_ = true;
    else failure_ = error_description("the window system is not available");
  }
  ~GlfwEventLoop() override {
    if (connected_) glfwTerminate();
  }
  GlfwEventLoop(const GlfwEventLoop&) = delete;
  GlfwEventLoop& operator=(const GlfwEventLoop&) = delete;

  [[nodiscard]] bool connected() const { return connected_; }
  [[nodiscard]] const std::string& failure() const { return failure_; }

 private:
  bool connected_ = false;
  std::string failure_;
};

}  // namespace

std::unique_ptr<EventLoop> create_event_loop() { return std::make_unique<GlfwEventLoop>(); }

platform::Result<std::unique_ptr<Window>, StartupFailure> create_native_window(EventLoop& loop,
                                                                              const WindowSettings& settings,
                                                                              const Element* first_tree) {
  const auto& display = static_cast<const GlfwEventLoop&>(loop);
  if (!display.connected()) return StartupFailure{"WindowCreationFailed", display.failure()};
  // Finding the system's face through the font configuration and reading it, then
  // rasterising the first tree's text sizes into the atlas, cost more than the
  // window's making and showing, and need no window: done on another thread
  // meanwhile, and waited for by the first frame. GLFW gives every window on X11
  // the display's scale, which the first frame draws at unless the window is told
  // otherwise before it (its atlas is then built again, as for any new scale).
  // (Where no thread can be started, it is done when the first frame asks for it.)
  std::optional<Element> ahead;
  if (first_tree) ahead = *first_tree;
  float scale = 1, unused = 1;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &scale, &unused);
  std::future<std::unique_ptr<Renderer>> renderer = std::async(
      std::launch::async | std::launch::deferred,
      [size = settings.default_text_size, ahead = std::move(ahead), scale = scale > 0 ? scale : 1.0f] {
        auto made = std::make_unique<Renderer>(make_system_font_lookup(), size);
        if (ahead) made->prepare_ahead(*ahead, scale);
        return made;
      });
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);  // drawn by the software canvas
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // shown once the renderer exists
  glfwWindowHint(GLFW_RESIZABLE, settings.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, settings.decorations ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_FLOATING, GLFW_FALSE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);

  GLFWwindow* window = glfwCreateWindow(static_cast<int>(settings.width), static_cast<int>(settings.height),
                                        settings.title.c_str(), nullptr, nullptr);
  if (window == nullptr) {
    return StartupFailure{"WindowCreationFailed", error_description("the window could not be created")};
  }
  std::unique_ptr<X11Image> image;
  std::string refusal;
  if (auto made = X11Image::create(glfwGetX11Display(), glfwGetX11Window(window)))
    image = std::move(made).value();
  else
    refusal = std::move(made).error();
  // Settings the software canvas cannot draw are refused as a missing renderer would be.
  if (std::string limit = settings_refusal(settings); !limit.empty()) refusal = std::move(limit);
  if (!refusal.empty()) {
    image.reset();  // before the display it was made on goes
    glfwDestroyWindow(window);
    return StartupFailure{"GraphicsCreationFailed", std::move(refusal)};
  }
  return std::unique_ptr<Window>(
      std::make_unique<GlfwWindow>(window, std::move(renderer), std::move(image), settings.title));
}

}  // namespace toolkit
