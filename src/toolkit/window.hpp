// What the runtime needs of a window backend (GLFW and X11 images on Linux, Win32 and
// GDI on Windows; both draw with the software canvas). Each backend provides
// `create_native_window`.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "toolkit/element.hpp"
#include "toolkit/task.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {

// Sizes are logical pixels; the backend scales them by the monitor's scale factor.
struct WindowSettings {
  std::string title;
  float width = 1024;
  float height = 768;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  float default_text_size = 16;
  bool antialiasing = false;
};

// The time between two frames of a display refreshing `hertz` times a second; 60 Hz
// when the system reports no rate, or one that is not plausible.
inline std::chrono::steady_clock::duration frame_interval_at(int hertz) {
  const int rate = hertz >= 24 && hertz <= 1000 ? hertz : 60;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

// A start-up failure: its kind ("WindowCreationFailed", ...) and the underlying description.
struct StartupFailure {
  std::string kind;
  std::string description;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual void show() = 0;
  virtual void maximize() = 0;
  virtual void set_title(const std::string& title) = 0;

  // Makes a blocked `wait` return; callable from any thread.
  [[nodiscard]] virtual std::function<void()> waker() = 0;

  struct Events {
    bool close_requested = false;
  };
  using TimePoint = std::chrono::steady_clock::time_point;
  // Sleeps until input arrives, the waker is called or `until` (when given) has
  // passed, then handles the input. Each button press hands that button's message
  // to `on_press`.
  virtual Events wait(const std::function<void(MessageId message)>& on_press, std::optional<TimePoint> until) = 0;

  // The time between two frames the display can show: one over its refresh rate.
  [[nodiscard]] virtual std::chrono::steady_clock::duration frame_interval() const = 0;

  // Lays out the tree for the current window size and draws one frame. Presenting
  // it does not wait for the display: the runtime paces its frames itself.
  virtual void draw(const Element& root, const Theme& theme) = 0;
};

// Carries out what a task asks of the window. No `default`: the compiler names
// an action that is not handled here.
inline void apply(Window& window, WindowAction action) {
  switch (action) {
    case WindowAction::maximize:
      window.maximize();
      return;
  }
}

// The connection to the window system and the main thread's queue of its events,
// made before anything else; windows are made on it and must go before it does.
// Making it cannot fail as such: a window system that cannot be reached fails the
// window made on it.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
};
[[nodiscard]] std::unique_ptr<EventLoop> create_event_loop();

// Creates the main window hidden, then its renderer. `first_tree`, when given, is
// the tree the first frame will most likely show: a backend may get its fonts ready
// for it meanwhile (only a guess: each frame draws the tree it is given). Fails with
// "WindowCreationFailed" or "GraphicsCreationFailed".
[[nodiscard]] platform::Result<std::unique_ptr<Window>, StartupFailure> create_native_window(
    EventLoop& loop, const WindowSettings& settings, const Element* first_tree = nullptr);

}  // namespace toolkit
