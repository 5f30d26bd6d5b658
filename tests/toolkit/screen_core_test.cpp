// What a window's screen does between the backend's events and its pixels: the
// frame recorded again when a new screen moves the focus ring, snapshots handed
// to assistive technology only when they differ, and presses it asks for taken
// only on the screen they were asked for.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "toolkit/screen_core.hpp"
#include "toolkit/view.hpp"

namespace {

class EightWide final : public toolkit::TextMeasurer {
 public:
  float advance(char32_t, float) const override { return 8; }
};

class Recorder final : public toolkit::AccessibilityAdapter {
 public:
  void publish(std::shared_ptr<const toolkit::AccessibleTree> tree) override { trees.push_back(std::move(tree)); }
  std::vector<std::shared_ptr<const toolkit::AccessibleTree>> trees;
};

toolkit::Element buttons(toolkit::Messages<int>& messages, std::vector<int> presses) {
  std::vector<toolkit::Element> children;
  for (int press : presses)
    children.push_back({toolkit::Button{toolkit::Element{toolkit::Text{"press", {}, {}}}, toolkit::Padding::all(4), messages.add(press)}});
  return {toolkit::Column{std::move(children), 0, {}, toolkit::AlignX::left}};
}

std::vector<bool> focus_of(const toolkit::AccessibleTree& tree) {
  std::vector<bool> focused;
  for (const auto& node : tree.nodes)
    if (node.button) focused.push_back(node.focused);
  return focused;
}

TEST(ScreenCore, PaintsPublishesAndTakesPressesForTheScreenItShows) {
  toolkit::Messages<int> messages;
  Recorder adapter;
  toolkit::ScreenCore core("Title", [] { return std::pair<int, int>(5, 6); });
  core.set_adapter(&adapter);

  toolkit::Layout layout;
  int recorded = 0;
  const auto show = [&](const toolkit::Element& tree) {
    recorded = 0;
    core.paint([&](const toolkit::InputLook&) -> const toolkit::Layout& {
      ++recorded;
      layout = toolkit::lay_out(tree, {400, 300}, EightWide{}, 16);
      return layout;
    });
    core.publish(layout, 1, 400, 300);
  };

  const toolkit::Element first = buttons(messages, {10, 20});
  show(first);
  EXPECT_EQ(recorded, 1);  // the focus is on the first button, but no ring shows yet
  ASSERT_EQ(adapter.trees.size(), 1u);
  EXPECT_EQ(adapter.trees[0]->title, "Title");
  EXPECT_EQ(adapter.trees[0]->origin_x, 5);
  EXPECT_EQ(adapter.trees[0]->origin_y, 6);
  EXPECT_EQ(adapter.trees[0]->screen, core.input().screen());
  EXPECT_EQ(focus_of(*adapter.trees[0]), (std::vector<bool>{true, false}));
  show(first);
  EXPECT_EQ(adapter.trees.size(), 1u) << "an unchanged snapshot is not handed on again";

  // A click moves the focus without changing the picture: only the snapshot tells.
  const toolkit::Rect second = layout.nodes[3].bounds;
  core.input().pointer_moved({second.x + 1, second.y + 1});
  core.input().pointer_button(true);
  core.input().pointer_button(false);
  core.republish_if_focus_moved();
  ASSERT_EQ(adapter.trees.size(), 2u);
  EXPECT_EQ(focus_of(*adapter.trees[1]), (std::vector<bool>{false, true}));
  core.republish_if_focus_moved();
  EXPECT_EQ(adapter.trees.size(), 2u);
  EXPECT_EQ(core.input().take_presses().size(), 1u);

  // Presses asked for on an earlier screen are dropped.
  int woken = 0;
  const auto press = core.press_requester([&] { ++woken; });
  press(core.input().screen() - 1, 0);
  press(core.input().screen(), 1);
  core.take_requested_presses();
  const auto presses = core.input().take_presses();
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(messages.at(presses[0]), 20);
  EXPECT_EQ(woken, 2);

  // With the ring showing, a new screen moves it to its first button: recorded twice.
  core.input().pointer_left();
  core.input().key(toolkit::Key::tab, true, false);  // back to the first button, the ring showing
  core.input().key(toolkit::Key::tab, true, false);
  show(buttons(messages, {30}));
  EXPECT_EQ(recorded, 2);
  EXPECT_EQ(adapter.trees.back()->screen, core.input().screen());
  EXPECT_EQ(focus_of(*adapter.trees.back()), (std::vector<bool>{true}));
}

}  // namespace
