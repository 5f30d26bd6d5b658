// What screen readers are given of the main screen: every text once, in reading
// order, the button under its label with the keyboard focus, and the progress
// bar with the shown percentage, named by its caption and focused where no button
// is; bounds in pixels at the monitor's scale.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "toolkit/accessibility.hpp"
#include "ui/main_screen.hpp"

namespace {

using Role = toolkit::AccessibleNode::Role;

class FixedMeasurer final : public toolkit::TextMeasurer {
 public:
  float advance(char32_t, float size) const override { return size / 2; }
};

struct Screen {
  toolkit::Element tree;
  toolkit::Layout layout;
  explicit Screen(const quorvane::InstallerApp& state)
      : tree(quorvane::ui::view_for_year(state, 2031).root), layout(toolkit::lay_out(tree, {1024, 768}, FixedMeasurer{}, 16)) {}
};

std::vector<std::string> names_of(const toolkit::AccessibleTree& tree, Role role) {
  std::vector<std::string> names;
  for (const auto& node : tree.nodes)
    if (node.role == role) names.push_back(node.name);
  return names;
}

TEST(AccessibleTree, IdleScreen) {
  quorvane::InstallerApp state;
  state.version_text = "2.4.1";
  const Screen screen(state);
  const auto tree = toolkit::accessible_tree(screen.layout, 1, 0);
  const std::vector<std::string> texts = {
      "Quorvane",
      "Latest Available Version: 2.4.1 | Professional Engine & Analytics Tool",
      "Available Modules:",
      "\u2022 Mega Database 2031 Integration",
      "\u2022 AI Engine Coaching Mode",
      "\u2022 Real-time Game Analytics",
      "\u2022 Advanced Training Classrooms",
      "Developer: Test Developer Ltd",
      "Support: help@quorvane.test",
      "Phone: +1 555 0100",
  };
  EXPECT_EQ(names_of(tree, Role::text), texts);
  ASSERT_EQ(names_of(tree, Role::button), std::vector<std::string>{"Start Download Latest Version"});
  EXPECT_TRUE(names_of(tree, Role::progress_bar).empty());
  // The button comes after the module list, as it is drawn, and has the focus.
  EXPECT_EQ(tree.nodes[7].role, Role::button);
  EXPECT_TRUE(tree.nodes[7].focused);
  EXPECT_EQ(tree.nodes[7].button, 0u);
  auto unfocused = toolkit::accessible_tree(screen.layout, 1, std::nullopt);
  EXPECT_FALSE(unfocused.nodes[7].focused);
  toolkit::focus_button(unfocused, 0);
  EXPECT_EQ(unfocused, tree);
}

// Screen readers are told the version line as it is drawn: one line, its line breaks
// as replacement characters, a text too long cut where the screen cuts it.
TEST(AccessibleTree, AVersionTextIsToldAsTheOneLineDrawn) {
  struct Case {
    const char* name;
    std::string version;
    std::string told;  // 7 wide a character, 984 for the line
  } cases[] = {
      {"line breaks", "4.0.1\r\nCall +1 (800) 555 0199",
       "Latest Available Version: 4.0.1\uFFFD\uFFFDCall +1 (800) 555 0199 | Professional Engine & Analytics Tool"},
      {"1 MiB", std::string(1 << 20, '9'), "Latest Available Version: " + std::string(113, '9') + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorvane::InstallerApp state;
    state.version_text = c.version;
    const Screen screen(state);
    EXPECT_EQ(names_of(toolkit::accessible_tree(screen.layout, 1, 0), Role::text).at(1), c.told);
  }
}

TEST(AccessibleTree, DownloadingScreenAtTwiceTheScale) {
  quorvane::InstallerApp state;
  state.is_downloading = true;
  state.progress = "37.5";
  const Screen screen(state);
  const auto tree = toolkit::accessible_tree(screen.layout, 2, std::nullopt);
  EXPECT_TRUE(names_of(tree, Role::button).empty());
  const toolkit::AccessibleNode* bar = nullptr;
  for (const auto& node : tree.nodes)
    if (node.role == Role::progress_bar) bar = &node;
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value, 37.5f);
  EXPECT_EQ(bar->minimum, 0);
  EXPECT_EQ(bar->maximum, 100);
  EXPECT_EQ(bar->bounds.width, 800);
  EXPECT_EQ(bar->bounds.height, 60);
  EXPECT_EQ(bar->bounds.x, (1024 - 400) / 2 * 2);
  EXPECT_EQ(names_of(tree, Role::text)[2], "Latest Version Downloading...");
  EXPECT_EQ(names_of(tree, Role::text)[3], "37.5% Complete");
  // With no button on the screen the bar holds the focus, named by the text above it,
  // and keeps it when the window republishes with no button focused.
  EXPECT_TRUE(bar->focused);
  ASSERT_TRUE(bar->label.has_value());
  EXPECT_EQ(tree.nodes[*bar->label].name, "Latest Version Downloading...");
  auto republished = tree;
  toolkit::focus_button(republished, std::nullopt);
  EXPECT_EQ(republished, tree);
}

// A press asked for on a screen that has changed since may name another button now.
TEST(PressRequests, OnlyThoseOfTheCurrentScreenAreTaken) {
  toolkit::PressRequests requests;
  requests.push(1, 0);
  requests.push(2, 1);
  requests.push(1, 2);
  EXPECT_EQ(requests.take(1), (std::vector<std::size_t>{0, 2}));
  EXPECT_TRUE(requests.take(2).empty());  // taken once, with the others
}

}  // namespace
