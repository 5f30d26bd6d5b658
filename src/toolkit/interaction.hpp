// What the pointer and the keyboard do to a screen: hover, press, click, keyboard
// focus and the focus ring. The window backends only forward raw events here;
// every decision about what an event means is taken in this one place, so the
// two systems behave alike and the decisions are tested without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "toolkit/element.hpp"
#include "toolkit/layout.hpp"

namespace toolkit {

struct Point {
  float x = 0, y = 0;
};

// The pointer as the window last saw it, in logical pixels.
struct Pointer {
  std::optional<Point> position;           // empty while outside the window
  std::optional<std::size_t> held_button;  // a button pressed and not yet released

  // The one hover test: painting and input must agree on what is under the pointer.
  [[nodiscard]] bool over(const Rect& bounds) const { return position && bounds.contains(position->x, position->y); }
};

// What of the input the picture shows: hover and held shading, and which button,
// if any, wears the focus ring.
struct InputLook {
  Pointer pointer;
  std::optional<std::size_t> focus_ring;
};

// A button of the laid-out tree, numbered in tree order.
struct ButtonTarget {
  Rect bounds;
  MessageId message;
  std::vector<std::size_t> path;  // child indices from the root: the button's place in the tree
};

[[nodiscard]] std::vector<ButtonTarget> button_targets(const Layout& layout);
[[nodiscard]] std::optional<std::size_t> button_at(const std::vector<ButtonTarget>& buttons, Point point);

// The keys that operate a screen; every other key is ignored.
enum class Key { tab, enter, space, other };

class Interaction {
 public:
  // The buttons of a newly drawn tree. When they are not the same buttons as
  // before (by their places in the tree), the screen has changed: focus goes to
  // the first button of the new screen, or nowhere, and a press in progress is
  // dropped. Returns whether the picture must be drawn again.
  bool set_targets(const std::vector<ButtonTarget>& targets);

  // Raw input. Each returns whether the picture changed.
  bool pointer_moved(Point point);
  bool pointer_left();
  bool pointer_button(bool down);
  // `down` is true for a press and for each automatic repeat of a held key.
  bool key(Key key, bool down, bool shift);
  // The window lost the keyboard: held keys and buttons let go without a press.
  bool focus_lost();

  // Messages of the buttons pressed since the last call, in order.
  [[nodiscard]] std::vector<MessageId> take_presses();

  [[nodiscard]] InputLook look() const { return {pointer_, focus_visible_ ? focused_ : std::nullopt}; }
  [[nodiscard]] std::optional<std::size_t> focused() const { return focused_; }
  // Counts the screens `set_targets` has seen: it changes whenever the buttons do.
  [[nodiscard]] std::uint64_t screen() const { return screen_; }
  // Sends the message of the button at `index` as a click would (screen readers' "press").
  void activate(std::size_t index);

 private:
  [[nodiscard]] std::optional<std::size_t> hovered() const;
  bool move_focus(bool backwards);

  std::vector<Rect> bounds_;
  std::vector<MessageId> messages_;
  std::vector<std::vector<std::size_t>> paths_;
  Pointer pointer_;
  std::optional<std::size_t> focused_;
  bool focus_visible_ = false;
  bool enter_held_ = false;
  std::optional<std::size_t> space_armed_;  // the button Space went down on
  bool space_held_ = false;
  std::vector<MessageId> presses_;
  std::uint64_t screen_ = 0;
};

}  // namespace toolkit
