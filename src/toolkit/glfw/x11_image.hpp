// Puts the software canvas's frames into an X11 window: through a shared-memory
// image where the display offers one (a local X server), else through the
// connection.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "platform/result.hpp"
#include "toolkit/soft_canvas.hpp"

namespace toolkit {

class X11Image {
 public:
  // Fails, with the reason, when the window's visual is not 24-bit TrueColor with
  // the channels in the order the canvas draws them.
  [[nodiscard]] static platform::Result<std::unique_ptr<X11Image>, std::string> create(Display* display, ::Window window);
  ~X11Image();
  X11Image(const X11Image&) = delete;
  X11Image& operator=(const X11Image&) = delete;

  // Where the next frame, of this size, is drawn: the shared image itself where the
  // display takes one, so that the frame is held once, else memory of this image's
  // own that `present` sends through the connection. Empty for an empty size. Valid
  // until the next call.
  [[nodiscard]] PixelTarget frame(int width, int height);
  // Shows what was drawn into the last frame in the window's top-left corner;
  // returns once the server has it, when the frame may be drawn into again.
  void present();
  // Gives back the frame's memory, shared or not: what is on the screen stays there,
  // and the next frame is drawn into memory made anew.
  void release();

  struct Shared;

 private:
  X11Image(Display* display, ::Window window, Visual* visual, GC gc, bool may_share);
  // A shared image of this size, or null where the server does not take one.
  [[nodiscard]] std::unique_ptr<Shared> share(int width, int height) const;

  Display* display_;
  ::Window window_;
  Visual* visual_;
  GC gc_;
  bool may_share_;
  std::unique_ptr<Shared> shared_;  // the shared image at the last frame's size
  PixelFrame unshared_;  // the last frame, where nothing is shared
};

}  // namespace toolkit
