// The real GLFW window in a virtual display, driven with xdotool: the pointer
// over the button changes its colour, a press sends the button's message once,
// a press that leaves the button sends nothing, and an idle window sleeps; the
// display's start leaves the environment as it was.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>


#include "support/colors.hpp"
#include "toolkit/font_set.hpp"
#include "toolkit/layout.hpp"
#include "toolkit/window.hpp"
#include "ui/main_screen.hpp"

namespace {

using testsupport::near;
using testsupport::Rgb;

std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  return out;
}

// One pixel of the window as the X server shows it.
Rgb window_pixel(const std::string& window_id, int x, int y) {
  const std::string ppm = run("import -window " + window_id + " -crop 1x1+" + std::to_string(x) + "+" +
                              std::to_string(y) + " -depth 8 ppm:- 2>/dev/null");
  // "P6\n1 1\n255\n" then three bytes.
  if (ppm.size() < 3) return {-1, -1, -1};
  const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + ppm.size() - 3);
  return {p[0], p[1], p[2]};
}

// The display's start reads no compose table of the user's (the window takes no
// text) and leaves the environment as it found it, with the variable that names
// the table set or not: what the updater starts later inherits it. In a process of
// its own, one thread as at the updater's start.
TEST(Window, StartReadsNoComposeTableAndLeavesTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char table[] = "/tmp/quorvane-compose-XXXXXX";
  const int fd = mkstemp(table);
  ASSERT_GE(fd, 0);
  const std::string sequence = "<Multi_key> <a> <a> : \"\\344\"\n";
  ASSERT_EQ(write(fd, sequence.data(), sequence.size()), static_cast<ssize_t>(sequence.size()));
  close(fd);
  for (const char* given : {static_cast<const char*>(table), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(given ? "XCOMPOSEFILE names a table" : "XCOMPOSEFILE unset");
    EXPECT_EXIT(
        {
          if (given) setenv("XCOMPOSEFILE", given, 1);
          else unsetenv("XCOMPOSEFILE");
          const int watch = inotify_init1(IN_NONBLOCK);
          inotify_add_watch(watch, table, IN_OPEN | IN_ACCESS);
          bool connected = false;
          for (int tries = 0; !connected && tries < 50; ++tries) {
            auto loop = toolkit::create_event_loop();
            toolkit::WindowSettings settings;
            settings.title = "Quorvane start test";
            connected = toolkit::create_native_window(*loop, settings).ok();
            if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          const char* after = std::getenv("XCOMPOSEFILE");
          char event[4096];
          const bool table_read = read(watch, event, sizeof event) > 0;
          if (!connected) std::fprintf(stderr, "no window\n");
          if (table_read) std::fprintf(stderr, "the user's compose table was read\n");
          if (given ? !after || std::string(after) != given : after != nullptr)
            std::fprintf(stderr, "XCOMPOSEFILE is now %s\n", after ? after : "unset");
          std::fflush(stderr);
          std::_Exit(connected && !table_read && (given ? after && std::string(after) == given : !after) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
  }
  unlink(table);
}

TEST(Window, PointerHoverAndPress) {
  toolkit::WindowSettings settings;
  settings.title = "Quorvane window test";
  const auto loop = toolkit::create_event_loop();
  auto made = toolkit::create_native_window(*loop, settings);
  ASSERT_TRUE(made.ok()) << made.error().description;
  auto window = std::move(made).value();
  window->show();
  const auto view = quorvane::ui::view_for_year(quorvane::InstallerApp{}, 2031);
  const toolkit::Element& tree = view.root;
  const toolkit::Theme theme = toolkit::Theme::dark();
  window->draw(tree, theme);

  const std::string id = run("xdotool search --sync --name '^Quorvane window test$' | head -1");
  ASSERT_FALSE(id.empty());
  const std::string window_id = id.substr(0, id.find('\n'));

  // Where the button is, from the same fonts and layout the window uses.
  toolkit::FontSet fonts(toolkit::make_system_font_lookup());
  fonts.prepare(tree, settings.default_text_size, 1);
  const auto layout = toolkit::lay_out(tree, {1024, 768}, fonts, settings.default_text_size);
  toolkit::Rect button;
  for (const auto& node : layout.nodes)
    if (std::holds_alternative<toolkit::Button>(node.element->node)) button = node.bounds;
  const int over_x = static_cast<int>(button.x + button.width / 2), over_y = static_cast<int>(button.y + button.height / 2);
  const int edge_x = static_cast<int>(button.x) + 4;
  const std::string move_over = "xdotool mousemove --window " + window_id + " " + std::to_string(over_x) + " " +
                                std::to_string(over_y);
  const std::string move_away = "xdotool mousemove --window " + window_id + " 5 5";

  std::vector<quorvane::Message> sent;
  const auto on_press = [&](toolkit::MessageId message) { sent.push_back(view.messages.at(message)); };
  auto wake = window->waker();
  // Handles what the last action caused, then anything still queued behind it.
  const auto settle = [&] {
    EXPECT_FALSE(window->wait(on_press, std::nullopt).close_requested);
    window->draw(tree, theme);
    wake();
    EXPECT_FALSE(window->wait(on_press, std::nullopt).close_requested);
    window->draw(tree, theme);
  };

  settle();  // first exposure
  EXPECT_TRUE(near(window_pixel(window_id, 2, 2), {32, 34, 37}));
  EXPECT_TRUE(near(window_pixel(window_id, edge_x, over_y), {51, 89, 218}));

  std::system(move_over.c_str());
  settle();
  EXPECT_TRUE(near(window_pixel(window_id, edge_x, over_y), {94, 124, 226})) << "hovered";
  EXPECT_TRUE(sent.empty());

  std::system("xdotool mousedown 1");
  settle();
  EXPECT_TRUE(near(window_pixel(window_id, edge_x, over_y), {51, 89, 218})) << "held";
  EXPECT_TRUE(sent.empty());
  std::system("xdotool mouseup 1");
  settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<quorvane::StartDBDownload>(sent[0]));

  // Pressed on the button, released elsewhere: no message.
  std::system(("xdotool mousedown 1 && " + move_away + " && xdotool mouseup 1").c_str());
  settle();
  EXPECT_EQ(sent.size(), 1u);
  // Pressed elsewhere, released on the button: no message either.
  std::system(("xdotool mousedown 1 && " + move_over + " && xdotool mouseup 1").c_str());
  settle();
  EXPECT_EQ(sent.size(), 1u);

  // With nothing happening, wait sleeps until it is woken.
  const auto start = std::chrono::steady_clock::now();
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    wake();
  });
  EXPECT_FALSE(window->wait(on_press, std::nullopt).close_requested);
  waker.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(sent.size(), 1u);

  // Given a time, wait returns once it has passed even with nothing happening.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  EXPECT_FALSE(window->wait(on_press, until).close_requested);
  EXPECT_GE(std::chrono::steady_clock::now(), until);
  EXPECT_LT(std::chrono::steady_clock::now() - until, std::chrono::seconds(5));
  const auto interval = window->frame_interval();
  EXPECT_GE(interval, std::chrono::milliseconds(1));
  EXPECT_LE(interval, std::chrono::milliseconds(42));
}

// The window's settings leave multisample antialiasing off: its framebuffer has no
// samples. Asked for, the same display gives some, so the check can see them.
// The program's window is opaque and drawn without multisampling; a window that asks
// for what the software canvas cannot draw fails to start as a missing renderer does.
TEST(Window, SettingsTheCanvasCannotDrawAreRefused) {
  struct Case {
    const char* name;
    bool antialiasing, transparent;
    const char* refusal;  // nullptr: the window is made
  } cases[] = {{"the program's settings", toolkit::WindowSettings{}.antialiasing, toolkit::WindowSettings{}.transparent,
                nullptr},
               {"multisampling asked for", true, false, "the renderer has no multisampling"},
               {"a transparent window asked for", false, true, "the renderer draws opaque windows only"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit::WindowSettings settings;
    settings.title = "Quorvane settings test";
    settings.antialiasing = c.antialiasing;
    settings.transparent = c.transparent;
    auto loop = toolkit::create_event_loop();
    auto made = toolkit::create_native_window(*loop, settings);
    // The previous row's window may have been the display's only client: an X server
    // whose last client has gone resets itself and refuses connections meanwhile.
    for (int tries = 0; !made.ok() && made.error().kind == "WindowCreationFailed" && tries < 50; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      loop = toolkit::create_event_loop();
      made = toolkit::create_native_window(*loop, settings);
    }
    if (c.refusal == nullptr) {
      EXPECT_TRUE(made.ok()) << made.error().description;
    } else {
      ASSERT_FALSE(made.ok());
      EXPECT_EQ(made.error().kind, "GraphicsCreationFailed");
      EXPECT_EQ(made.error().description, c.refusal);
    }
  }
}

}  // namespace
