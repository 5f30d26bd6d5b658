/* Starts a window program and reports when its first complete screen is on the
   display, then (optionally) its resident memory once it has settled.
     bench_first_screen_probe <title> <least button pixels> <settle seconds> <program> [args...]
   Prints one line: "<milliseconds> <Rss KiB> <Pss KiB> <Anonymous KiB> <CPU ms>
   <USS KiB> <Private_Dirty KiB>" (the memory figures 0 when settle is 0; USS is what
   only this process maps, clean or dirty, what ending it would give back; the CPU time is what all the program's threads
   used up to the complete screen, a figure that a busy machine disturbs far less than
   the wall time). The screen counts as complete once the window named
   <title> is viewable at nearly the display's width (maximized), shows the
   background colour where no screen draws anything, and holds at least the given
   number of pixels of the button's colour (0 for a window without one). The clock
   runs from just before the program is started. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d, (void)e;
  return 0;
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static Window find_named(Display* d, Window w, const char* title) {
  char* name = NULL;
  if (XFetchName(d, w, &name) && name) {
    const int same = strcmp(name, title) == 0;
    XFree(name);
    if (same) return w;
  }
  Window root, parent, *children = NULL;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = find_named(d, children[i], title);
  if (children) XFree(children);
  return found;
}

static int is_colour(unsigned long pixel, int r, int g, int b) {
  const int pr = (pixel >> 16) & 0xff, pg = (pixel >> 8) & 0xff, pb = pixel & 0xff;
  return abs(pr - r) <= 2 && abs(pg - g) <= 2 && abs(pb - b) <= 2;
}

static int complete(Display* d, Window w, long least_button_pixels) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return 0;
  if (a.width < DisplayWidth(d, DefaultScreen(d)) * 9 / 10 || a.height < 310) return 0;
  XImage* probe = XGetImage(d, w, 8, 300, 1, 1, AllPlanes, ZPixmap);
  if (!probe) return 0;
  const int background = is_colour(XGetPixel(probe, 0, 0), 32, 34, 37);
  XDestroyImage(probe);
  if (!background) return 0;
  if (least_button_pixels <= 0) return 1;
  XImage* all = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!all) return 0;
  long count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) count += is_colour(XGetPixel(all, x, y), 51, 89, 218);
  XDestroyImage(all);
  return count >= least_button_pixels;
}

static double cpu_ms(pid_t pid) {
  char path[64], text[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = 0;
  const char* after_name = strrchr(text, ')');
  unsigned long long user = 0, system = 0;
  if (!after_name ||
      sscanf(after_name + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
    return 0;
  return (user + system) * 1000.0 / sysconf(_SC_CLK_TCK);
}

struct memory {
  long rss, pss, anon, private_clean, private_dirty;
};

static void read_memory(pid_t pid, struct memory* m) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    sscanf(line, "Rss: %ld", &m->rss);
    sscanf(line, "Pss: %ld", &m->pss);
    sscanf(line, "Anonymous: %ld", &m->anon);
    sscanf(line, "Private_Clean: %ld", &m->private_clean);
    sscanf(line, "Private_Dirty: %ld", &m->private_dirty);
  }
  fclose(f);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s <title> <least button pixels> <settle seconds> <program> [args...]\n", argv[0]);
    return 2;
  }
  const char* title = argv[1];
  const long least = atol(argv[2]);
  const double settle = atof(argv[3]);
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  const double start = now_ms();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  double took = -1, cpu = 0;
  Window w = 0;
  while (now_ms() - start < 60000) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      fprintf(stderr, "%s ended before its first screen\n", argv[4]);
      return 1;
    }
    if (!w) w = find_named(d, DefaultRootWindow(d), title);
    if (w && complete(d, w, least)) {
      took = now_ms() - start;
      cpu = cpu_ms(pid);
      break;
    }
    usleep(1000);
  }
  struct memory m = {0, 0, 0, 0, 0};
  if (took >= 0 && settle > 0) {
    usleep((useconds_t)(settle * 1e6));
    read_memory(pid, &m);
  }
  kill(pid, SIGTERM);
  waitpid(pid, NULL, 0);
  XCloseDisplay(d);
  if (took < 0) {
    fprintf(stderr, "no complete screen within 60 s\n");
    return 1;
  }
  printf("%.1f %ld %ld %ld %.0f %ld %ld\n", took, m.rss, m.pss, m.anon, cpu, m.private_clean + m.private_dirty,
         m.private_dirty);
  return 0;
}
