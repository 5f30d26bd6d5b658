/* Watches the display for the next top-level window titled by the first argument and
 * prints, in the order the display took them, the steps of its start-up the display
 * can see: "shown" (mapped), "maximize asked" (the request to the window manager),
 * "maximize asked while hidden" (the state written on the window before it was
 * mapped) and "drawn" (its first picture). Requests of one program reach the
 * display in the order it made them, so this order is the program's own. Prints
 * "watching" once it is ready, and ends after "drawn", or after 30 seconds. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

#define MAX_WINDOWS 256
#define MAX_STEPS 8

struct watched {
  Window window;
  int mapped, drawn, steps;
  const char* step[MAX_STEPS];
};
static struct watched windows[MAX_WINDOWS];
static int window_count;

static struct watched* find(Window window) {
  for (int i = 0; i < window_count; ++i)
    if (windows[i].window == window) return &windows[i];
  return NULL;
}

static void record(struct watched* w, const char* step) {
  if (w && w->steps < MAX_STEPS) w->step[w->steps++] = step;
}

static int titled(Display* display, Window window, const char* title) {
  char* name = NULL;
  int same = XFetchName(display, window, &name) && name && strcmp(name, title) == 0;
  if (name) XFree(name);
  return same;
}

static int asks_maximized(Display* display, long first, long second) {
  Atom vertical = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  Atom horizontal = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  return (Atom)first == vertical || (Atom)first == horizontal || (Atom)second == vertical ||
         (Atom)second == horizontal;
}

static int ignore_errors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;  /* a window may go before its events are asked for */
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Display* display = XOpenDisplay(NULL);
  if (!display) return 2;
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) return 2;
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(display);
  Atom wm_state = XInternAtom(display, "_NET_WM_STATE", False);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  printf("watching\n");
  fflush(stdout);

  const time_t deadline = time(NULL) + 30;
  for (;;) {
    while (!XPending(display)) {
      if (time(NULL) > deadline) return 1;
      int fd = ConnectionNumber(display);
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      struct timeval second = {1, 0};
      select(fd + 1, &readable, NULL, NULL, &second);
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify && event.xcreatewindow.parent == root && window_count < MAX_WINDOWS) {
      Window window = event.xcreatewindow.window;
      XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
      XDamageCreate(display, window, XDamageReportNonEmpty);
      windows[window_count++] = (struct watched){.window = window};
    } else if (event.type == MapNotify) {
      struct watched* w = find(event.xmap.window);
      if (w && !w->mapped) {
        w->mapped = 1;
        record(w, "shown");
      }
    } else if (event.type == PropertyNotify && event.xproperty.atom == wm_state &&
               event.xproperty.state == PropertyNewValue) {
      /* Once mapped the window manager writes the state itself. */
      struct watched* w = find(event.xproperty.window);
      if (w && !w->mapped) {
        Atom type;
        int format;
        unsigned long count = 0, left = 0;
        unsigned char* data = NULL;
        if (XGetWindowProperty(display, w->window, wm_state, 0, 16, False, XA_ATOM, &type, &format, &count, &left,
                               &data) == Success && data) {
          const Atom* atoms = (const Atom*)data;
          for (unsigned long i = 0; i < count; ++i)
            if (asks_maximized(display, (long)atoms[i], 0)) {
              record(w, "maximize asked while hidden");
              break;
            }
          XFree(data);
        }
      }
    } else if (event.type == ClientMessage && event.xclient.message_type == wm_state) {
      if (asks_maximized(display, event.xclient.data.l[1], event.xclient.data.l[2]))
        record(find(event.xclient.window), "maximize asked");
    } else if (event.type == damage_event + XDamageNotify) {
      const XDamageNotifyEvent* damage = (const XDamageNotifyEvent*)&event;
      struct watched* w = find(damage->drawable);
      if (w && !w->drawn && titled(display, w->window, argv[1])) {
        w->drawn = 1;
        record(w, "drawn");
        for (int i = 0; i < w->steps; ++i) printf("%s\n", w->step[i]);
        return 0;
      }
    }
  }
}
