#include "toolkit/glfw/x11_image.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>


namespace toolkit {

namespace {

// Xlib reports a failed request to a handler that by default ends the process; an
// attach refused by a remote or restricted server must only fall back instead.
bool attach_failed = false;
int note_attach_failure(Display*, XErrorEvent*) {
  attach_failed = true;
  return 0;
}

}  // namespace

// Each part is undone in the reverse order it was made, whichever step failed.
struct X11Image::Shared {
  explicit Shared(Display* d) : display(d) {}
  ~Shared() {
    if (attached) XShmDetach(display, &segment);
    if (image) {
      image->data = nullptr;  // the segment's memory, not Xlib's to free
      XDestroyImage(image);
    }
    if (segment.shmaddr) shmdt(segment.shmaddr);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  Display* display;
  XShmSegmentInfo segment{};
  XImage* image = nullptr;
  bool attached = false;
  int width = 0, height = 0;
};

platform::Result<std::unique_ptr<X11Image>, std::string> X11Image::create(Display* display, ::Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return std::string("the window's visual is unknown");
  const Visual* visual = attributes.visual;
  if (attributes.depth != 24 || visual->c_class != TrueColor || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
    return "the display's colours are " + std::to_string(attributes.depth) +
           " bits deep or in another order; drawing needs 24-bit TrueColor";
  }
  int count = 0;
  int bits_per_pixel = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
    for (int i = 0; i < count; ++i)
      if (formats[i].depth == 24) bits_per_pixel = formats[i].bits_per_pixel;
    XFree(formats);
  }
  if (bits_per_pixel != 32) return std::string("the display keeps 24-bit colour in other than 32 bits a pixel");
  GC gc = XCreateGC(display, window, 0, nullptr);
  // Shared memory holds the pixels as they are only where the server reads them in
  // this machine's byte order.
  const bool may_share = XShmQueryExtension(display) && ImageByteOrder(display) == LSBFirst;
  return std::unique_ptr<X11Image>(new X11Image(display, window, attributes.visual, gc, may_share));
}

X11Image::X11Image(Display* display, ::Window window, Visual* visual, GC gc, bool may_share)
    : display_(display), window_(window), visual_(visual), gc_(gc), may_share_(may_share) {}

X11Image::~X11Image() {
  shared_.reset();
  XFreeGC(display_, gc_);
}

std::unique_ptr<X11Image::Shared> X11Image::share(int width, int height) const {
  auto shared = std::make_unique<Shared>(display_);
  shared->image = XShmCreateImage(display_, visual_, 24, ZPixmap, nullptr, &shared->segment,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!shared->image || shared->image->bits_per_pixel != 32 || shared->image->bytes_per_line != width * 4) return nullptr;
  const int id = shmget(IPC_PRIVATE, static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height), IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  shared->segment.shmid = id;
  void* address = shmat(id, nullptr, 0);
  if (address != reinterpret_cast<void*>(-1)) {
    shared->segment.shmaddr = static_cast<char*>(address);
    shared->image->data = shared->segment.shmaddr;
    shared->segment.readOnly = True;
    XSync(display_, False);
    attach_failed = false;
    auto* previous = XSetErrorHandler(note_attach_failure);
    XShmAttach(display_, &shared->segment);
    XSync(display_, False);
    XSetErrorHandler(previous);
    shared->attached = !attach_failed;
  }
  // Gone once both sides have let go, even if this process is killed.
  shmctl(id, IPC_RMID, nullptr);
  if (!shared->attached) return nullptr;
  shared->width = width;
  shared->height = height;
  return shared;
}

PixelTarget X11Image::frame(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  if (may_share_ && (!shared_ || shared_->width != width || shared_->height != height)) {
    shared_.reset();  // before a segment of the new size is made
    shared_ = share(width, height);
    may_share_ = shared_ != nullptr;
  }
  if (shared_) return {width, height, reinterpret_cast<std::uint32_t*>(shared_->image->data)};
  if (unshared_.width != width || unshared_.height != height) {
    unshared_.width = width;
    unshared_.height = height;
    unshared_.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  }
  return unshared_.target();
}

void X11Image::present() {
  if (shared_) {
    XShmPutImage(display_, window_, gc_, shared_->image, 0, 0, 0, 0, static_cast<unsigned>(shared_->width),
                 static_cast<unsigned>(shared_->height), False);
  } else {
    if (unshared_.width <= 0 || unshared_.height <= 0) return;
    XImage* image = XCreateImage(display_, visual_, 24, ZPixmap, 0, reinterpret_cast<char*>(unshared_.pixels.data()),
                                 static_cast<unsigned>(unshared_.width), static_cast<unsigned>(unshared_.height), 32,
                                 unshared_.width * 4);
    if (!image) return;
    image->byte_order = LSBFirst;  // as the canvas wrote them; Xlib reorders for the server
    XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(unshared_.width),
              static_cast<unsigned>(unshared_.height));
    image->data = nullptr;
    XDestroyImage(image);
  }
  // The server has read the pixels once it has answered: the shared image may be
  // drawn into again, and the frame is on the screen.
  XSync(display_, False);
}

void X11Image::release() {
  shared_.reset();
  unshared_ = {};
}

}  // namespace toolkit
