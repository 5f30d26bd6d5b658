// The Windows window backend: a Win32 window whose frames the software canvas draws
// and GDI copies in as a device-independent bitmap. Sizes are logical pixels scaled
// by the window's monitor (per-monitor DPI awareness comes from the executable's
// manifest).
#include <windows.h>
#include <windowsx.h>


#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/win32/utf16.hpp"
#include "toolkit/accessibility.hpp"
#include "toolkit/interaction.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/screen_core.hpp"
#include "toolkit/soft_canvas.hpp"
#include "toolkit/win32/uia_provider.hpp"
#include "toolkit/window.hpp"

namespace toolkit {
namespace {

constexpr const wchar_t* window_class_name = L"ToolkitWindow";
// Posted by workers to end a wait: a message for our window, not for the thread,
// so that it is delivered even while a modal loop (moving, sizing) runs.
constexpr UINT wake_message = WM_APP + 1;

using platform::last_error_text;
using platform::win32::utf8_to_utf16;

Key key_of(WPARAM virtual_key) {
  switch (virtual_key) {
    case VK_TAB: return Key::tab;
    case VK_RETURN: return Key::enter;
    case VK_SPACE: return Key::space;
    default: return Key::other;
  }
}

// The window handle behind a lock, so that a worker never posts to a window that
// has been destroyed (or to another window that got its handle since).
struct WakeTarget {
  std::mutex mutex;
  HWND window = nullptr;
};

class Win32Window final : public Window {
 public:
  Win32Window(HWND window, std::unique_ptr<SoftCanvas> canvas, std::string title)
      : window_(window),
        canvas_(std::move(canvas)),
        screen_(std::move(title), [window] {
          POINT origin{0, 0};
          ClientToScreen(window, &origin);
          return std::pair<int, int>(origin.x, origin.y);
        }) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    wake_target_->window = window_;
    if (uia::api() != nullptr) accessibility_ = std::make_unique<uia::Adapter>(window_, screen_.press_requester(waker()));
    screen_.set_adapter(accessibility_.get());
  }

  ~Win32Window() override {
    {
      std::lock_guard lock(wake_target_->mutex);
      wake_target_->window = nullptr;
    }
    screen_.set_adapter(nullptr);
    accessibility_.reset();
    canvas_.reset();
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  void show() override { ShowWindow(window_, SW_SHOWNORMAL); }
  void maximize() override { ShowWindow(window_, SW_MAXIMIZE); }
  void set_title(const std::string& title) override {
    SetWindowTextW(window_, utf8_to_utf16(title).c_str());
    screen_.set_title(title);
  }

  std::function<void()> waker() override {
    return [target = wake_target_] {
      std::lock_guard lock(target->mutex);
      if (target->window != nullptr) PostMessageW(target->window, wake_message, 0, 0);
    };
  }

  Events wait(const std::function<void(MessageId)>& on_press, std::optional<TimePoint> until) override {
    on_press_ = &on_press;
    // Sleeps until a message is there or `until` has passed, then handles everything
    // that is there.
    for (bool handled = false; !handled && !close_requested_;) {
      DWORD timeout = INFINITE;
      if (until) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
        timeout = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
      }
      const DWORD woke = MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      MSG message;
      while (!close_requested_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        handled = true;
        if (message.message == WM_QUIT) {
          close_requested_ = true;
          break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      if (woke == WAIT_TIMEOUT || woke == WAIT_FAILED) break;
    }
    screen_.take_requested_presses();
    for (const auto& message : input().take_presses()) on_press(message);
    on_press_ = nullptr;
    return {close_requested_};
  }

  std::chrono::steady_clock::duration frame_interval() const override {
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    // 0 and 1 stand for the hardware's default rate, which frame_interval_at replaces.
    const bool known = EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return frame_interval_at(known ? static_cast<int>(mode.dmDisplayFrequency) : 0);
  }

  void draw(const Element& root, const Theme& theme) override {
    // Kept, so that the window can paint itself while Windows runs its modal loop
    // for moving or sizing, when the runtime's loop does not get to run.
    root_ = root;
    theme_ = theme;
    paint();
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_CLOSE:
        close_requested_ = true;
        PostQuitMessage(0);
        return 0;
      case WM_SIZE:
        return 0;  // the next frame is drawn at the new size
      case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window_, &ps);
        EndPaint(window_, &ps);
        paint();
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;  // every frame covers every pixel
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        paint();
        return 0;
      }
      case WM_MOUSEMOVE:
        if (!tracking_) {
          TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
          tracking_ = TrackMouseEvent(&track) != FALSE;
        }
        changed(input().pointer_moved(logical_point(lparam)));
        return 0;
      case WM_MOUSELEAVE:
        tracking_ = false;
        changed(input().pointer_left());
        return 0;
      case WM_LBUTTONDOWN:
        input().pointer_moved(logical_point(lparam));
        SetCapture(window_);
        changed(input().pointer_button(true));
        return 0;
      case WM_LBUTTONUP:
        input().pointer_moved(logical_point(lparam));
        if (GetCapture() == window_) ReleaseCapture();
        changed(input().pointer_button(false));
        return 0;
      case WM_KEYDOWN:
      case WM_KEYUP:
        changed(input().key(key_of(wparam), message == WM_KEYDOWN, GetKeyState(VK_SHIFT) < 0));
        return 0;
      case WM_SETFOCUS:
        screen_.set_active(true);
        screen_.republish();
        return 0;
      case WM_KILLFOCUS:
        screen_.set_active(false);
        changed(input().focus_lost());
        screen_.republish();
        return 0;
      case wake_message:
        return 0;
      case WM_GETOBJECT:
        if (accessibility_) return accessibility_->answer_get_object(wparam, lparam);
        return DefWindowProcW(window_, message, wparam, lparam);
      case WM_TIMER:
        if (wparam == uia::Adapter::timer_id && accessibility_) {
          accessibility_->on_timer();
          return 0;
        }
        return DefWindowProcW(window_, message, wparam, lparam);
      case WM_MOVE:
        screen_.republish();
        return 0;
      default:
        return DefWindowProcW(window_, message, wparam, lparam);
    }
  }

 private:
  [[nodiscard]] float scale() const { return static_cast<float>(GetDpiForWindow(window_)) / USER_DEFAULT_SCREEN_DPI; }

  Point logical_point(LPARAM lparam) const {
    const float s = scale();
    return {static_cast<float>(GET_X_LPARAM(lparam)) / s, static_cast<float>(GET_Y_LPARAM(lparam)) / s};
  }

  // Presses are handed on at once; a changed picture is painted at once, since the
  // window may be inside a modal loop where the runtime's loop does not run.
  void changed(bool picture_changed) {
    if (on_press_ != nullptr)
      for (const auto& message : input().take_presses()) (*on_press_)(message);
    if (picture_changed) paint();
    screen_.republish_if_focus_moved();
  }

  Interaction& input() { return screen_.input(); }

  void paint() {
    if (!root_) return;
    RECT client{};
    GetClientRect(window_, &client);
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return;
    screen_.paint([&](const InputLook& look) -> const Layout& {
      canvas_->draw(*root_, theme_, width, height, scale(), look);
      return canvas_->renderer().layout();
    });
    const PixelFrame& frame = canvas_->frame();
    BITMAPINFO bitmap{};
    bitmap.bmiHeader.biSize = sizeof bitmap.bmiHeader;
    bitmap.bmiHeader.biWidth = frame.width;
    bitmap.bmiHeader.biHeight = -frame.height;  // rows top to bottom
    bitmap.bmiHeader.biPlanes = 1;
    bitmap.bmiHeader.biBitCount = 32;
    bitmap.bmiHeader.biCompression = BI_RGB;
    if (HDC dc = GetDC(window_)) {
      SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(frame.width), static_cast<DWORD>(frame.height), 0, 0, 0,
                        static_cast<UINT>(frame.height), frame.pixels.data(), &bitmap, DIB_RGB_COLORS);
      ReleaseDC(window_, dc);
    }
    screen_.publish(canvas_->renderer().layout(), scale(), width, height);
  }

  HWND window_;
  std::unique_ptr<SoftCanvas> canvas_;
  std::shared_ptr<WakeTarget> wake_target_ = std::make_shared<WakeTarget>();
  std::optional<Element> root_;
  Theme theme_ = Theme::dark();
  ScreenCore screen_;
  std::unique_ptr<uia::Adapter> accessibility_;
  bool tracking_ = false;
  bool close_requested_ = false;
  const std::function<void(MessageId)>* on_press_ = nullptr;
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
    return self->handle(message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

// The main thread's message queue, which Windows makes with the thread's first call
// that needs one: asked for here so that it exists before the executor and the window.
class Win32EventLoop final : public EventLoop {
 public:
  Win32EventLoop() {
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  }
};

}  // namespace

std::unique_ptr<EventLoop> create_event_loop() { return std::make_unique<Win32EventLoop>(); }

platform::Result<std::unique_ptr<Window>, StartupFailure> create_native_window(EventLoop&,
                                                                              const WindowSettings& settings,
                                                                              const Element*) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.lpszClassName = window_class_name;
  // No icon of our own: the window takes the system's default.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return StartupFailure{"WindowCreationFailed", last_error_text()};

  DWORD style = WS_OVERLAPPEDWINDOW;
  if (!settings.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!settings.decorations) style = WS_POPUP;
  const DWORD extended_style = WS_EX_APPWINDOW;
  // Created hidden and at a provisional size; the inner size is set once the window's
  // monitor, and so its scale, is known.
  HWND window = CreateWindowExW(extended_style, window_class_name, utf8_to_utf16(settings.title).c_str(), style,
                                CW_USEDEFAULT, CW_USEDEFAULT, static_cast<int>(settings.width),
                                static_cast<int>(settings.height), nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return StartupFailure{"WindowCreationFailed", last_error_text()};
  const UINT dpi = GetDpiForWindow(window);
  RECT frame{0, 0, MulDiv(static_cast<int>(settings.width), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
             MulDiv(static_cast<int>(settings.height), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  AdjustWindowRectExForDpi(&frame, style, FALSE, extended_style, dpi);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  // Settings the software canvas cannot draw are refused as a missing renderer would be.
  if (std::string refusal = settings_refusal(settings); !refusal.empty()) {
    DestroyWindow(window);
    return StartupFailure{"GraphicsCreationFailed", std::move(refusal)};
  }
  auto canvas =
      std::make_unique<SoftCanvas>(std::make_unique<Renderer>(make_system_font_lookup(), settings.default_text_size));
  return std::unique_ptr<Window>(
      std::make_unique<Win32Window>(window, std::move(canvas), settings.title));
}

}  // namespace toolkit
