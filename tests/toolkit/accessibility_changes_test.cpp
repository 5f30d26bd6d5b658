// What both system adapters tell assistive technology between two snapshots: a
// new screen, a moved focus, changed texts and values, each once; and a bar's
// label only where the screen names one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "toolkit/accessibility.hpp"
#include "toolkit/layout.hpp"

namespace {

using Role = toolkit::AccessibleNode::Role;

toolkit::AccessibleNode node(Role role, std::string name = {}, float value = 0, bool focused = false) {
  toolkit::AccessibleNode n;
  n.role = role;
  n.name = std::move(name);
  n.value = value;
  n.focused = focused;
  return n;
}

// Trees are active and on screen 1 unless told otherwise, so two of them differ only in what a
// case sets.
toolkit::AccessibleTree tree(std::vector<toolkit::AccessibleNode> nodes, bool active = true, std::uint64_t screen = 1) {
  toolkit::AccessibleTree t;
  t.title = "Quorvane";
  t.screen = screen;
  t.nodes = std::move(nodes);
  t.active = active;
  return t;
}

TEST(AccessibilityChanges, EachChangeIsToldOnce) {
  const auto idle = tree({node(Role::text, "Checking..."), node(Role::button, "Download", 0, true)});
  // Screen 2 makes a bar tree a different screen from idle. Its bar is focused and sits at index
  // 1, the same index as idle's button.
  const auto bar = [](float value, std::string caption = "Downloading...") {
    return tree({node(Role::text, std::move(caption)), node(Role::progress_bar, {}, value, true)}, true, 2);
  };
  // The lists lost and gained hold node indices: lost into the tree before, gained into the tree
  // after.
  struct Case {
    const char* name;
    toolkit::AccessibleTree before, after;
    bool new_screen, activated, deactivated, content;
    std::vector<std::size_t> lost, gained;
  };
  // Each variant copies idle and alters one thing, so a case against idle shows the effect of that
  // change alone.
  auto inactive = idle;
  inactive.active = false;
  auto version = idle;
  version.nodes[0].name = "2.4.1";
  auto unfocused = idle;
  unfocused.nodes[1].focused = false;
  // In the row for another screen the texts differ and the old button is gone, yet content stays
  // false and lost stays empty: new_screen covers both, and only the new focus is listed.
  const Case cases[] = {
      {"nothing changed", idle, idle, false, false, false, false, {}, {}},
      {"a text changed", idle, version, false, false, false, true, {}, {}},
      {"the value changed", bar(1), bar(2), false, false, false, true, {}, {}},
      {"no value and the minimum read the same", bar(NAN), bar(0), false, false, false, false, {}, {}},
      {"another screen: the focus is where it put it", idle, bar(0), true, false, false, false, {}, {1}},
      {"the window left: the focus goes with it", idle, inactive, false, false, true, false, {1}, {}},
      {"the window came back: the focus is told again", inactive, idle, false, true, false, false, {}, {1}},
      {"the focus left the button", idle, unfocused, false, false, false, false, {1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const toolkit::TreeChanges changes = toolkit::changes_between(c.before, c.after);
    EXPECT_EQ(changes.new_screen, c.new_screen);
    EXPECT_EQ(changes.activated, c.activated);
    EXPECT_EQ(changes.deactivated, c.deactivated);
    EXPECT_EQ(changes.content, c.content);
    EXPECT_EQ(changes.focus_lost, c.lost);
    EXPECT_EQ(changes.focus_gained, c.gained);
  }
  // Caption and value both change here, so two entries come back in node order: the text with only
  // its name flagged, then the bar with only its value.
  const auto told = toolkit::content_changes(bar(1, "a"), bar(2, "b"));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[0].name && !told[0].value);
  EXPECT_TRUE(told[1].value && !told[1].name);
}

TEST(AccessibilityChanges, TextsAndValuesAreToldAtMostTenTimesASecond) {
  toolkit::AnnouncementPace pace;
  EXPECT_EQ(pace.wait(5'000), 0);  // the first change is told at once
  pace.told(5'000);
  // Ten a second leaves 100 ms between announcements: told at 5000 and asked at 5030, 30 have
  // passed and 70 remain; at 5100 none do.
  EXPECT_EQ(pace.wait(5'030), 70);
  EXPECT_EQ(pace.wait(5'100), 0);
}

class FixedMeasurer final : public toolkit::TextMeasurer {
 public:
  // Every character is half the font size wide, so the layout needs no real font.
  float advance(char32_t, float size) const override { return size / 2; }
};

// A text that merely stands above a bar lends it nothing: only the text the
// screen names as its label does, wherever it stands.
TEST(AccessibilityChanges, ABarIsNamedOnlyByTheTextTheScreenNames) {
  using namespace toolkit;
  // The caption always carries key 7; only the key the bar asks for varies.
  const auto screen = [](LabelKey key) {
    Text caption{"Downloading...", {}, {}};
    caption.labels = 7;
    ProgressBar bar{0, 100, 50, 100, 30};
    bar.labelled_by = key;
    return Element{Column{{Element{caption}, Element{Text{"SECURITY NOTICE", {}, {}}}, Element{bar}}, 0, {}, AlignX::left}};
  };
  // Key 7 finds the caption, node 0. With no_label the result is empty, although two texts stand
  // above the bar.
  for (const auto& [key, label] : {std::pair{LabelKey{7}, std::optional<std::size_t>{0}}, std::pair{no_label, std::optional<std::size_t>{}}}) {
    const Element root = screen(key);
    const auto snapshot = accessible_tree(lay_out(root, {800, 600}, FixedMeasurer{}, 16), 1, std::nullopt);
    // The column adds no node of its own: the caption is 0, the notice 1 and the bar 2.
    ASSERT_EQ(snapshot.nodes.size(), 3u);
    EXPECT_EQ(snapshot.nodes[2].label, label);
  }
}

}  // namespace
