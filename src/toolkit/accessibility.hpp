// What assistive technology sees of a screen: a snapshot of the last laid-out
// tree as a window with a flat list of texts, buttons and progress bars. The
// system adapters (AT-SPI on Linux, UI Automation on Windows) answer every query
// from the newest snapshot, on threads of their own, and never call into the
// application: a press they are asked for goes back through the window as a
// click would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/layout.hpp"

namespace toolkit {

struct AccessibleNode {
  enum class Role { text, button, progress_bar };
  Role role = Role::text;
  std::string name;     // a text's line as drawn, a button's label; empty for a progress bar
  Rect bounds;          // in pixels, relative to the window's client area
  float value = 0;      // progress bars: the shown value (NaN: none), between minimum and maximum
  float minimum = 0, maximum = 100;
  std::optional<std::size_t> button;  // buttons: their number in tree order
  // Holds the window's focus: the focused button, or the progress bar of a screen
  // without buttons (which a screen reader then reads as what the screen is about).
  // Systems see it focused only while the window is active.
  bool focused = false;
  std::optional<std::size_t> label;  // progress bars: the node of the text that names them

  friend bool operator==(const AccessibleNode&, const AccessibleNode&) = default;
};

struct AccessibleTree {
  std::string title;
  // Changes whenever the screen changes (other buttons), so that a press asked
  // for on an old screen is not taken for one on the new.
  std::uint64_t screen = 0;
  std::vector<AccessibleNode> nodes;
  float width = 0, height = 0;  // the client area, in pixels
  int origin_x = 0, origin_y = 0;  // the client area's top left corner on the screen, in pixels
  bool active = false;  // the window has the keyboard focus

  friend bool operator==(const AccessibleTree&, const AccessibleTree&) = default;
};

// The snapshot of a laid-out tree: texts by their lines (a button's label is its
// name, not a text of its own), buttons, progress bars; bounds scaled from logical
// pixels by `scale`.
[[nodiscard]] AccessibleTree accessible_tree(const Layout& layout, float scale, std::optional<std::size_t> focused_button);

// `tree` with the keyboard focus on `focused_button` (none: on no button), as a
// window republishes its last snapshot when only the focus moved.
void focus_button(AccessibleTree& tree, std::optional<std::size_t> focused_button);

// Whether `b` shows the same screen as `a` with the same objects in the same
// places, so that an adapter can keep its objects and announce only what changed
// in them; otherwise it replaces them all.
[[nodiscard]] bool same_shape(const AccessibleTree& a, const AccessibleTree& b);

// A progress bar that shows no value (NaN) reads as its minimum.
[[nodiscard]] double shown_value(const AccessibleNode& node);

// Whether node `index` shows the keyboard focus: it holds it and the window is active.
[[nodiscard]] bool shows_focus(const AccessibleTree& tree, std::size_t index);

// What changed from one snapshot to the next, in the terms every adapter tells it
// in: a new screen replaces all of its objects; on the same screen the focus moves
// and texts and values change in place.
struct TreeChanges {
  bool new_screen = false;  // not the same shape: every object is replaced
  bool title = false;       // the window's name
  bool activated = false, deactivated = false;
  // On the same screen: the nodes that showed the focus and no longer do.
  std::vector<std::size_t> focus_lost;
  // The nodes that show the focus now and did not (on a new screen: every node that shows it).
  std::vector<std::size_t> focus_gained;
  // On the same screen: a text or a value changed. Adapters tell those through
  // an `AnnouncementPace`, measured from the snapshot they last announced.
  bool content = false;
};
[[nodiscard]] TreeChanges changes_between(const AccessibleTree& before, const AccessibleTree& after);

// One node whose text or shown value differs between two snapshots of the same shape.
struct ContentChange {
  std::size_t node = 0;
  bool name = false;
  bool value = false;  // progress bars only
};
[[nodiscard]] std::vector<ContentChange> content_changes(const AccessibleTree& announced, const AccessibleTree& now);

// Changed texts and values reach assistive technology at most ten times a second:
// a download changes them far more often, and a screen reader that is told each
// change talks over itself. A change within the interval is told once it ends,
// with what the screen shows then.
class AnnouncementPace {
 public:
  static constexpr std::int64_t interval_ms = 100;
  // How long a change seen at `now_ms` must wait before it is told: 0 when at once.
  [[nodiscard]] std::int64_t wait(std::int64_t now_ms) const;
  void told(std::int64_t now_ms) { last_ = now_ms; }

 private:
  std::optional<std::int64_t> last_;
};

// A press asked for by assistive technology: the button's number on that screen.
using AccessibleActivate = std::function<void(std::uint64_t screen, std::size_t button)>;

// The presses an adapter asks for on its own threads, held until the window's
// thread takes them.
class PressRequests {
 public:
  void push(std::uint64_t screen, std::size_t button);
  // The buttons asked for on `screen`, in order. A press asked for on a screen that
  // has since changed is dropped: its number may name another button now.
  [[nodiscard]] std::vector<std::size_t> take(std::uint64_t screen);

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::size_t>> requests_;
};

// One system adapter. `publish` is called on the window's thread with every
// changed snapshot and returns at once.
class AccessibilityAdapter {
 public:
  virtual ~AccessibilityAdapter() = default;
  virtual void publish(std::shared_ptr<const AccessibleTree> tree) = 0;
};

}  // namespace toolkit
