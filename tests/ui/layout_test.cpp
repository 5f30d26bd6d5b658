// Where the layout engine puts the main screen's elements, with a stand-in
// measurer (every character half as wide as the text size) so that positions
// are exact.
#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>

#include "toolkit/layout.hpp"
#include "ui/hostile_versions.hpp"
#include "ui/main_screen.hpp"

namespace {

using toolkit::LayoutNode;
using toolkit::Rect;

class HalfEmMeasurer final : public toolkit::TextMeasurer {
 public:
  float advance(char32_t, float size) const override { return size / 2; }
};

// Finds the first text in layout order that begins with the prefix; a match further inside a text
// does not count. The reference points into the layout, so the layout must outlive it.
const Rect& bounds_of_text(const toolkit::Layout& layout, std::string_view prefix) {
  for (const auto& node : layout.nodes)
    if (const auto* text = std::get_if<toolkit::Text>(&node.element->node))
      if (text->content.rfind(prefix, 0) == 0) return node.bounds;
  ADD_FAILURE() << "no text " << prefix;
  // Static because a reference is returned and a plain local would be gone by then. The failure
  // above is non-fatal, so the caller goes on with this default rectangle.
  static const Rect none;
  return none;
}

// Copies the rectangles in layout order, and returns an empty vector if there is no such element.
// Callers that index the result rely on the element being on the screen, or assert the count
// first.
template <class T>
std::vector<Rect> bounds_of(const toolkit::Layout& layout) {
  std::vector<Rect> found;
  for (const auto& node : layout.nodes)
    if (std::holds_alternative<T>(node.element->node)) found.push_back(node.bounds);
  return found;
}

float centre_x(const Rect& r) { return r.x + r.width / 2; }
// y grows downwards, so this is the lower edge.
float bottom(const Rect& r) { return r.y + r.height; }

// The layout's nodes point at elements of the tree, so the two are kept together and the tree must
// live as long as the layout is read.
struct Screen {
  toolkit::Element tree;
  toolkit::Layout layout;
};

Screen lay_out(bool downloading, toolkit::Size viewport) {
  quorvane::InstallerApp state;
  state.is_downloading = downloading;
  // Set in both states, but only the downloading screen is checked for it, as the bar's "37.5%
  // Complete" line.
  state.progress = "37.5";
  Screen screen{quorvane::ui::view_for_year(state, 2031).root, {}};
  // Laid out from the tree already stored in the screen, not from the view's temporary, because
  // the nodes keep pointers to its elements. EveryElementOnceInTreeOrder compares the root's
  // pointer with that tree.
  screen.layout = toolkit::lay_out(screen.tree, viewport, HalfEmMeasurer{}, 16);
  return screen;
}

// The widths are even, so the middles 512, 960 and 640 are whole numbers and many positions can be
// compared exactly.
const toolkit::Size sizes[] = {{1024, 768}, {1920, 1080}, {1280, 1400}};

TEST(ScreenLayout, HeaderAtTheTopFooterAtTheBottomEverythingCentred) {
  for (const auto& size : sizes) {
    for (bool downloading : {false, true}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (downloading ? " downloading" : " idle"));
      const auto screen = lay_out(downloading, size);
      const auto& layout = screen.layout;
      const float middle = size.width / 2;

      // Header: title at the top inside the padding, version line 5 below it.
      const Rect& title = bounds_of_text(layout, "Quorvane");
      EXPECT_EQ(title, (Rect{middle - 80, 20, 160, 52}));  // 8 characters of size 40, 1.3 x 40 high
      // The prefix has to include "Available": the downloading screen's heading also begins with
      // "Latest".
      const Rect& version = bounds_of_text(layout, "Latest Available");
      EXPECT_EQ(version.y, 20 + 52 + 5);
      EXPECT_EQ(version.height, 14 * 1.3f);
      EXPECT_EQ(centre_x(version), middle);

      // Rule band across the padded width, 30 below the header.
      const auto rules = bounds_of<toolkit::HorizontalRule>(layout);
      ASSERT_EQ(rules.size(), 1u);
      // With a one-line version text the band starts at 20 + 52 + 5 + 18.2 + 30 = 125.2; in a
      // window 1024 wide it is 984 across.
      EXPECT_EQ(rules[0], (Rect{20, bottom(version) + 30, size.width - 40, 10}));

      // Footer: last line 20 above the lower edge, lines 5 apart, centred.
      const Rect& developer = bounds_of_text(layout, "Developer: ");
      const Rect& support = bounds_of_text(layout, "Support: ");
      const Rect& phone = bounds_of_text(layout, "Phone: ");
      // Compared with a tolerance of a few rounding steps, since line heights such as 14 * 1.3
      // have no exact float value and the sums pick up rounding.
      EXPECT_FLOAT_EQ(bottom(phone), size.height - 20);
      EXPECT_FLOAT_EQ(support.y, bottom(developer) + 5);
      EXPECT_FLOAT_EQ(phone.y, bottom(support) + 5);
      for (const Rect* line : {&developer, &support, &phone}) EXPECT_FLOAT_EQ(centre_x(*line), middle);

      // The action area starts 30 below the rule band.
      const float action_top = bottom(rules[0]) + 30;
      if (!downloading) {
        const Rect& heading = bounds_of_text(layout, "Available Modules:");
        EXPECT_FLOAT_EQ(heading.y, action_top);
        // Module lines left-aligned among themselves, 15 apart; the block centred.
        std::vector<Rect> lines = {heading};
        for (const char* line : {"\u2022 Mega", "\u2022 AI", "\u2022 Real", "\u2022 Adv"})
          lines.push_back(bounds_of_text(layout, line));
        // The lines share their left edge, so only the widest one is centred in the window. The
        // block's middle is that common edge plus half of this width.
        float widest = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
          EXPECT_EQ(lines[i].x, lines[0].x);
          // The heading has no line before it, and i - 1 would wrap around at zero.
          if (i > 0) {
            EXPECT_FLOAT_EQ(lines[i].y, bottom(lines[i - 1]) + 15);
          }
          widest = std::max(widest, lines[i].width);
        }
        EXPECT_FLOAT_EQ(lines[0].x + widest / 2, middle);
        // Button 20 below the list: its label plus 10 on every side, centred.
        const auto buttons = bounds_of<toolkit::Button>(layout);
        ASSERT_EQ(buttons.size(), 1u);
        const Rect& label = bounds_of_text(layout, "Start Download");
        EXPECT_FLOAT_EQ(buttons[0].y, bottom(lines.back()) + 20);
        // The label is an element with bounds of its own, so the button is checked against it: 10
        // on each side adds 20 to both width and height.
        EXPECT_EQ(buttons[0], (Rect{label.x - 10, label.y - 10, label.width + 20, label.height + 20}));
        EXPECT_FLOAT_EQ(centre_x(buttons[0]), middle);
      } else {
        const Rect& heading = bounds_of_text(layout, "Latest Version Downloading");
        EXPECT_FLOAT_EQ(heading.y, action_top);
        EXPECT_FLOAT_EQ(centre_x(heading), middle);
        const auto bars = bounds_of<toolkit::ProgressBar>(layout);
        ASSERT_EQ(bars.size(), 1u);
        // In a window 1024 wide the bar runs from 512 - 200 = 312 to 712.
        EXPECT_EQ(bars[0], (Rect{middle - 200, bottom(heading) + 20, 400, 30}));
        const Rect& line = bounds_of_text(layout, "37.5% Complete");
        EXPECT_FLOAT_EQ(line.y, bottom(bars[0]) + 20);
        EXPECT_FLOAT_EQ(centre_x(line), middle);
        EXPECT_TRUE(bounds_of<toolkit::Button>(layout).empty());
      }

      // The space between action area and footer takes what is left.
      const auto spaces = bounds_of<toolkit::VerticalSpace>(layout);
      ASSERT_EQ(spaces.size(), 1u);
      // The space has no fixed height; it must end exactly 30 above the footer's first line,
      // whatever the window's height.
      EXPECT_FLOAT_EQ(bottom(spaces[0]) + 30, developer.y);
    }
  }
}

// The two windows differ only in height, by 1000 - 700 = 300. Title and button must stay put while
// the footer moves down by 300 and the space grows by the same amount.
TEST(ScreenLayout, TallerWindowGrowsOnlyTheGapAboveTheFooter) {
  const auto short_screen = lay_out(false, {1024, 700});
  const auto tall_screen = lay_out(false, {1024, 1000});
  EXPECT_EQ(bounds_of_text(short_screen.layout, "Quorvane"), bounds_of_text(tall_screen.layout, "Quorvane"));
  EXPECT_EQ(bounds_of<toolkit::Button>(short_screen.layout), bounds_of<toolkit::Button>(tall_screen.layout));
  EXPECT_FLOAT_EQ(bounds_of_text(tall_screen.layout, "Phone: ").y - bounds_of_text(short_screen.layout, "Phone: ").y, 300);
  EXPECT_FLOAT_EQ(bounds_of<toolkit::VerticalSpace>(tall_screen.layout)[0].height -
                      bounds_of<toolkit::VerticalSpace>(short_screen.layout)[0].height,
                  300);
}

TEST(ScreenLayout, WindowTooSmallForTheContentGivesNoNegativeSizes) {
  // Far less height than header, list and footer need, so the flexible space has nothing to take
  // and must come out as 0, not below it.
  const auto screen = lay_out(false, {200, 150});
  for (const auto& node : screen.layout.nodes) {
    EXPECT_GE(node.bounds.width, 0);
    EXPECT_GE(node.bounds.height, 0);
  }
  // The footer follows the action area instead of overlapping it.
  EXPECT_EQ(bounds_of<toolkit::VerticalSpace>(screen.layout)[0].height, 0);
  EXPECT_GT(bounds_of_text(screen.layout, "Developer: ").y, bottom(bounds_of<toolkit::Button>(screen.layout)[0]));
}

// The eleven texts are title, version line, list heading, four modules, button label and three
// footer lines. With the other nine elements the idle screen has 20 nodes, so adding an element to
// the view changes the count here.
TEST(ScreenLayout, EveryElementOnceInTreeOrder) {
  const auto screen = lay_out(false, {1024, 768});
  ASSERT_FALSE(screen.layout.nodes.empty());
  // Compares addresses, not contents: the first node must be the root of this very tree.
  EXPECT_EQ(screen.layout.nodes.front().element, &screen.tree);
  EXPECT_EQ(screen.layout.nodes.front().bounds, (Rect{0, 0, 1024, 768}));
  // 1 container, 5 columns (main, header, action, modules, footer), 11 texts, rule, space, button.
  EXPECT_EQ(screen.layout.nodes.size(), 1u + 5 + 11 + 1 + 1 + 1);
}

}  // namespace

namespace {

// Whatever the server sends, the version line is one line no wider than the main
// column's content area, and every other element stays where a plain version has it.
TEST(ScreenLayout, AnyVersionTextIsOneLineThatMovesNothingElse) {
  using quorvane::ui::testing::hostile_versions;
  const auto lay_out_version = [](std::string version, bool downloading) {
    quorvane::InstallerApp state;
    state.version_text = std::move(version);
    state.is_downloading = downloading;
    Screen screen{quorvane::ui::view_for_year(state, 2031).root, {}};
    screen.layout = toolkit::lay_out(screen.tree, {1024, 768}, HalfEmMeasurer{}, 16);
    return screen;
  };
  const auto version_node = [](const toolkit::Layout& layout) -> const LayoutNode& {
    for (const auto& node : layout.nodes)
      if (const auto* text = std::get_if<toolkit::Text>(&node.element->node))
        if (text->content.starts_with("Latest Available")) return node;
    throw std::logic_error("no version line");
  };
  struct Case {
    const char* name;
    std::string line;  // as shown: 7 wide a character, the ellipsis too, 984 for the line: 139 and the ellipsis
  } expected[] = {
      {"line breaks", "Latest Available Version: 4.0.1\uFFFD\uFFFDSECURITY NOTICE\uFFFD\uFFFDYour licence has expired."
                      "\uFFFDCall Quorvane Support now: +1 (800) 555 0199\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD | Professiona\u2026"},
      {"1 MiB of text", "Latest Available Version: " + quorvane::ui::testing::repeated("Quorvane 4.0.1 ", 7) +
                            "Quorvane\u2026"},
      // Not read to its end: the marks past what the line could ever hold end it.
      {"a letter with 500,000 combining marks", "Latest Available Version: 4\u0301\u0301\u0301\u2026"},
      {"the whole Basic Multilingual Plane",
       "Latest Available Version: " + quorvane::ui::testing::repeated("\uFFFD", 32) +
           " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnop\u2026"},
  };
  const auto versions = hostile_versions();
  ASSERT_EQ(versions.size(), std::size(expected));
  for (bool downloading : {false, true}) {
    const auto plain = lay_out_version(quorvane::ui::testing::plain_version, downloading);
    for (std::size_t i = 0; i < versions.size(); ++i) {
      SCOPED_TRACE(std::string(versions[i].name) + (downloading ? ", downloading" : ", idle"));
      const auto screen = lay_out_version(versions[i].text, downloading);
      const LayoutNode& version = version_node(screen.layout);
      EXPECT_EQ(version.line, expected[i].line);
      EXPECT_FLOAT_EQ(version.bounds.height, 14 * 1.3f);
      EXPECT_LE(version.bounds.width, 1024 - 40);
      EXPECT_GE(version.bounds.x, 20);
      // The same elements, and all but the header's own in the same places.
      ASSERT_EQ(screen.layout.nodes.size(), plain.layout.nodes.size());
      for (std::size_t n = 0; n < plain.layout.nodes.size(); ++n) {
        const LayoutNode& node = screen.layout.nodes[n];
        if (&node == &version || node.bounds.y < version.bounds.y + version.bounds.height) continue;
        EXPECT_EQ(node.bounds, plain.layout.nodes[n].bounds) << "node " << n;
      }
      EXPECT_EQ(bounds_of<toolkit::HorizontalRule>(screen.layout), bounds_of<toolkit::HorizontalRule>(plain.layout));
    }
  }
}

}  // namespace
