// The decisions the window backends leave to the toolkit: which raw pointer and
// key events press a button, where the keyboard focus goes, and when the focus
// ring shows. Each case is a sequence of raw events on a screen of buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/interaction.hpp"

namespace {

using toolkit::Interaction;
using toolkit::Key;

// A screen of `count` buttons side by side, 100 wide, whose messages are their numbers.
struct Screen {
  std::vector<toolkit::Element> tree;
  std::vector<std::any> messages;
  std::vector<toolkit::ButtonTarget> targets;

  explicit Screen(int count, std::size_t depth = 0) {
    for (int i = 0; i < count; ++i) messages.emplace_back(i);
    for (int i = 0; i < count; ++i) {
      std::vector<std::size_t> path(depth, 0);
      path.push_back(static_cast<std::size_t>(i));
      targets.push_back({{static_cast<float>(i) * 100, 0, 90, 40}, &messages[static_cast<std::size_t>(i)], path});
    }
  }
};

std::vector<int> presses(Interaction& input) {
  std::vector<int> out;
  for (const auto& message : input.take_presses()) out.push_back(std::any_cast<int>(message));
  return out;
}

// One event of a sequence.
struct Event {
  enum Kind { key_down, key_up, shift_tab, pointer_at, pointer_down, pointer_up, lose_focus } kind;
  Key key = Key::other;
  float x = 0;
};
Event down(Key k) { return {Event::key_down, k}; }
Event up(Key k) { return {Event::key_up, k}; }
Event at(float x) { return {Event::pointer_at, Key::other, x}; }
const Event shift_tab{Event::shift_tab};
const Event press{Event::pointer_down};
const Event release{Event::pointer_up};
const Event lose_focus{Event::lose_focus};

void apply(Interaction& input, const Event& e) {
  switch (e.kind) {
    case Event::key_down: input.key(e.key, true, false); break;
    case Event::key_up: input.key(e.key, false, false); break;
    case Event::shift_tab: input.key(Key::tab, true, true); input.key(Key::tab, false, true); break;
    case Event::pointer_at: input.pointer_moved({e.x, 20}); break;
    case Event::pointer_down: input.pointer_button(true); break;
    case Event::pointer_up: input.pointer_button(false); break;
    case Event::lose_focus: input.focus_lost(); break;
  }
}

TEST(Interaction, EventsOnAScreenOfThreeButtons) {
  struct Case {
    std::string name;
    std::vector<Event> events;
    std::vector<int> pressed;
    std::optional<std::size_t> ring;
  };
  const std::vector<Case> cases = {
      {"nothing: the first button has focus, no ring", {}, {}, std::nullopt},
      {"Enter alone presses the first button on the way down", {down(Key::enter)}, {0}, std::nullopt},
      {"a held Enter repeats nothing", {down(Key::enter), down(Key::enter), down(Key::enter), up(Key::enter)}, {0}, std::nullopt},
      {"Enter twice presses twice", {down(Key::enter), up(Key::enter), down(Key::enter), up(Key::enter)}, {0, 0}, std::nullopt},
      {"Tab moves focus and shows the ring", {down(Key::tab), up(Key::tab)}, {}, 1},
      {"Tab past the last wraps to the first", {down(Key::tab), down(Key::tab), down(Key::tab)}, {}, 0},
      {"Shift+Tab from the first wraps to the last", {shift_tab}, {}, 2},
      {"Tab then Enter presses the second", {down(Key::tab), up(Key::tab), down(Key::enter), up(Key::enter)}, {1}, 1},
      {"Space presses on the way up, once however long held",
       {down(Key::tab), down(Key::space), down(Key::space), down(Key::space)}, {}, 1},
      {"Space released presses", {down(Key::tab), down(Key::space), down(Key::space), up(Key::space)}, {1}, 1},
      {"Space held while Tab moves on presses nothing",
       {down(Key::space), down(Key::tab), up(Key::space)}, {}, 1},
      {"Space held while the window loses the keyboard presses nothing",
       {down(Key::space), lose_focus, up(Key::space)}, {}, std::nullopt},
      {"a click presses and hides the ring", {down(Key::tab), at(250), press, release}, {2}, std::nullopt},
      {"a press beside the buttons hides the ring too", {down(Key::tab), at(95), press, release}, {}, std::nullopt},
      {"a click focuses the button it presses", {at(250), press, release, down(Key::enter)}, {2, 2}, std::nullopt},
      {"pressed on one button, released on another: nothing", {at(50), press, at(150), release}, {}, std::nullopt},
      {"other keys do nothing", {down(Key::other), up(Key::other)}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(3);
    Interaction input;
    input.set_targets(screen.targets);
    for (const auto& e : c.events) apply(input, e);
    EXPECT_EQ(presses(input), c.pressed);
    EXPECT_EQ(input.look().focus_ring, c.ring);
  }
}

TEST(Interaction, ANewScreenMovesTheFocusToItsFirstButtonOrNowhere) {
  Screen idle(1), downloading(0), other(2, 1);
  Interaction input;
  EXPECT_FALSE(input.set_targets(idle.targets)) << "focus at the start is invisible";
  EXPECT_EQ(input.focused(), 0u);
  EXPECT_TRUE(input.key(Key::tab, true, false));
  EXPECT_EQ(input.look().focus_ring, 0u);

  EXPECT_TRUE(input.set_targets(downloading.targets)) << "the ring goes with its button";
  EXPECT_EQ(input.focused(), std::nullopt);
  input.key(Key::enter, true, false);
  input.key(Key::space, true, false);
  input.key(Key::space, false, false);
  EXPECT_TRUE(presses(input).empty());
  EXPECT_FALSE(input.key(Key::tab, true, false)) << "Tab on a screen without buttons";

  EXPECT_TRUE(input.set_targets(idle.targets)) << "back on the first screen, still in keyboard mode";
  EXPECT_EQ(input.look().focus_ring, 0u);

  // The same buttons drawn again (a text changed elsewhere) keep the focus.
  input.set_targets(other.targets);
  input.key(Key::tab, true, false);
  EXPECT_EQ(input.focused(), 1u);
  EXPECT_FALSE(input.set_targets(other.targets));
  EXPECT_EQ(input.focused(), 1u);

  // Space went down on the old screen: its release on the new one presses nothing.
  input.key(Key::space, true, false);
  input.set_targets(idle.targets);
  input.key(Key::space, false, false);
  EXPECT_TRUE(presses(input).empty());
}

TEST(Interaction, HoverAndHeldChangeThePicture) {
  Screen screen(2);
  Interaction input;
  input.set_targets(screen.targets);
  EXPECT_TRUE(input.pointer_moved({50, 20}));
  EXPECT_FALSE(input.pointer_moved({60, 20})) << "still over the same button";
  EXPECT_TRUE(input.pointer_moved({95, 20}));
  EXPECT_TRUE(input.pointer_moved({150, 20}));
  EXPECT_TRUE(input.pointer_button(true));
  EXPECT_EQ(input.look().pointer.held_button, 1u);
  EXPECT_TRUE(input.pointer_left());
  EXPECT_TRUE(input.pointer_button(false));
  EXPECT_TRUE(presses(input).empty());
  EXPECT_FALSE(input.pointer_left());
}

}  // namespace
