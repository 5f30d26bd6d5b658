// The decisions the window backends leave to the toolkit: which raw pointer and
// key events press a button, where the keyboard focus goes, and when the focus
// ring shows. Each case is a sequence of raw events on a screen of buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/interaction.hpp"
#include "toolkit/view.hpp"

namespace {

using toolkit::Interaction;
using toolkit::Key;

// A screen of `count` buttons side by side, 100 wide, whose messages are their numbers.
struct Screen {
  toolkit::Messages<int> messages;
  std::vector<toolkit::ButtonTarget> targets;

  explicit Screen(int count, std::size_t depth = 0) {
    for (int i = 0; i < count; ++i) {
      std::vector<std::size_t> path(depth, 0);
      path.push_back(static_cast<std::size_t>(i));
      targets.push_back({{static_cast<float>(i) * 100, 0, 90, 40}, messages.add(i), path});
    }
  }
};

std::vector<int> presses(Interaction& input, const Screen& screen) {
  std::vector<int> out;
  for (const auto& message : input.take_presses()) out.push_back(screen.messages.at(message));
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
    EXPECT_EQ(presses(input, screen), c.pressed);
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
  EXPECT_TRUE(presses(input, downloading).empty());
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
  EXPECT_TRUE(presses(input, idle).empty());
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
  EXPECT_TRUE(presses(input, screen).empty());
  EXPECT_FALSE(input.pointer_left());
}

// Trees of texts and buttons, laid out with every character 8 wide.
class EightWide final : public toolkit::TextMeasurer {
 public:
  float advance(char32_t, float) const override { return 8; }
};
toolkit::Element text(const char* content) { return {toolkit::Text{content, {}, {}}}; }
toolkit::Element button(toolkit::Messages<int>& messages, int message) {
  return {toolkit::Button{text("press"), toolkit::Padding::all(4), messages.add(message)}};
}
toolkit::Element column(std::vector<toolkit::Element> children) {
  return {toolkit::Column{std::move(children), 0, {}, toolkit::AlignX::left}};
}
toolkit::Element screen(std::vector<toolkit::Element> children) { return {toolkit::Container{column(std::move(children))}}; }

TEST(Interaction, TheButtonsOfALaidOutTreeAndTheirPlaces) {
  toolkit::Messages<int> messages;
  const toolkit::Element tree = screen({text("a"), button(messages, 10), column({button(messages, 20)})});
  const auto layout = toolkit::lay_out(tree, {400, 300}, EightWide{}, 16);
  const auto targets = toolkit::button_targets(layout);
  ASSERT_EQ(targets.size(), 2u);
  // Nodes in tree order: container, column, text, button, its text, column, button, its text.
  EXPECT_EQ(targets[0].bounds, layout.nodes[3].bounds);
  EXPECT_EQ(targets[1].bounds, layout.nodes[6].bounds);
  EXPECT_EQ(messages.at(targets[0].message), 10);
  EXPECT_EQ(messages.at(targets[1].message), 20);

  Interaction input;
  input.set_targets(targets);
  const auto first = input.screen();
  // The same buttons in the same places, around other texts: the same screen.
  const toolkit::Element retexted = screen({text("a longer text"), button(messages, 10), column({button(messages, 20)})});
  input.set_targets(toolkit::button_targets(toolkit::lay_out(retexted, {400, 300}, EightWide{}, 16)));
  EXPECT_EQ(input.screen(), first);
  // As many buttons, in other places: a new screen.
  const toolkit::Element moved = screen({text("a"), column({button(messages, 10)}), button(messages, 20)});
  input.set_targets(toolkit::button_targets(toolkit::lay_out(moved, {400, 300}, EightWide{}, 16)));
  EXPECT_NE(input.screen(), first);
}

// A column places the children that fill its height after the others; buttons
// are still numbered in tree order, and every reader of the layout agrees.
TEST(Interaction, ButtonsAreNumberedInTreeOrderWhereverTheLayoutPlacesThemFirst) {
  toolkit::Messages<int> messages;
  const toolkit::Element tree = column({toolkit::Element{toolkit::Container{button(messages, 10)}}, button(messages, 20)});
  const auto layout = toolkit::lay_out(tree, {400, 300}, EightWide{}, 16);
  std::vector<std::size_t> numbers;
  std::vector<int> pressed;
  for (const auto& node : layout.nodes)
    if (node.button) {
      numbers.push_back(*node.button);
      pressed.push_back(messages.at(std::get<toolkit::Button>(node.element->node).on_press));
    }
  EXPECT_EQ(numbers, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(pressed, (std::vector<int>{10, 20}));
  const auto targets = toolkit::button_targets(layout);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(messages.at(targets[0].message), 10);
  EXPECT_EQ(messages.at(targets[1].message), 20);
}

// A press always names a message of the tree it was made in; an id read in any
// other table stops the program instead of sending nothing or a wrong message.
TEST(InteractionDeathTest, AMessageIdOutsideItsTableStopsTheProgram) {
  toolkit::Messages<int> drawn, other;
  (void)drawn.add(1);
  const toolkit::MessageId foreign = other.add(2);
  EXPECT_EQ(other.at(foreign), 2);
  EXPECT_DEATH((void)drawn.at(foreign), "not in the table of the tree it was pressed in");
  toolkit::Messages<int> moved_to = std::move(other);
  EXPECT_EQ(moved_to.at(foreign), 2) << "a table keeps its ids when it moves";
}

}  // namespace
