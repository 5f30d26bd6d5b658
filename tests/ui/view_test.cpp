// The main screen's tree: its texts, sizes, colours and structure in both states.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "screen_tree.hpp"
#include "ui/local_year.hpp"
#include "ui/main_screen.hpp"

namespace {

using quorvane::InstallerApp;
using quorvane::ui::view_for_year;
using quorvane::ui::testing::as;
using quorvane::ui::testing::ShownText;
using quorvane::ui::testing::texts_of;
using toolkit::AlignX;
using toolkit::Color;

constexpr Color grey{0.7f, 0.7f, 0.7f, 1.0f};

std::vector<ShownText> header(const std::string& version) {
  return {{"Quorvane", 40, {}},
          {"Latest Available Version: " + version + " | Professional Engine & Analytics Tool", 14, grey}};
}

// The footer's contact values are the test build's settings.
const std::vector<ShownText> footer = {
    {"Developer: Test Developer Ltd", 14, {}},
    {"Support: help@quorvane.test", 14, {}},
    {"Phone: +1 555 0100", 14, {}},
};

std::vector<ShownText> join(std::vector<std::vector<ShownText>> parts) {
  std::vector<ShownText> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(View, ShowsTheTextsOfEachState) {
  InstallerApp idle;
  InstallerApp downloading;
  downloading.is_downloading = true;
  downloading.progress = "37.5";
  downloading.version_text = "Server Error";
  InstallerApp odd_version;
  odd_version.version_text = "  2.0 \"beta\" \xE2\x80\x94 ";
  InstallerApp no_version;
  no_version.version_text = "";
  InstallerApp unreadable_progress = downloading;
  unreadable_progress.progress = "n/a";

  const std::vector<ShownText> modules = {
      {"Available Modules:", 20, {}},
      {"\u2022 Mega Database 2031 Integration", {}, {}},
      {"\u2022 AI Engine Coaching Mode", {}, {}},
      {"\u2022 Real-time Game Analytics", {}, {}},
      {"\u2022 Advanced Training Classrooms", {}, {}},
      {"Start Download Latest Version", {}, {}},
  };
  struct Case {
    const char* name;
    InstallerApp state;
    std::optional<std::int32_t> year;
    std::vector<ShownText> texts;
  } cases[] = {
      {"idle, still checking", idle, 2031, join({header("Checking..."), modules, footer})},
      {"downloading", downloading, 2031,
       join({header("Server Error"),
             {{"Latest Version Downloading...", 22, {}}, {"37.5% Complete", 18, {}}},
             footer})},
      {"unreadable progress", unreadable_progress, 2031,
       join({header("Server Error"),
             {{"Latest Version Downloading...", 22, {}}, {"0.0% Complete", 18, {}}},
             footer})},
      {"version inserted exactly as stored", odd_version, 2031,
       join({header("  2.0 \"beta\" \xE2\x80\x94 "), modules, footer})},
      {"empty version leaves two blanks", no_version, 2031,
       join({{{"Quorvane", 40, {}}, {"Latest Available Version:  | Professional Engine & Analytics Tool", 14, grey}},
             modules,
             footer})},
      {"no year to be had", idle, std::nullopt,
       join({header("Checking..."),
             {modules[0], {"\u2022 Mega Database Integration", {}, {}}, modules[2], modules[3], modules[4], modules[5]},
             footer})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts_of(view_for_year(c.state, c.year).root), c.texts);
  }
}

TEST(View, TheYearLineShowsTheCurrentLocalYear) {
  const auto year = quorvane::ui::current_local_year();
  ASSERT_TRUE(year);
  const auto texts = texts_of(quorvane::ui::view(InstallerApp{}).root);
  EXPECT_EQ(texts.at(3).content, "\u2022 Mega Database " + std::to_string(*year) + " Integration");
}

// The main column holds header, rule, action area, space and footer, with the
// spacing, padding and alignment of the screen.
const toolkit::Column& main_column(const toolkit::Element& root) {
  const auto& column = as<toolkit::Column>(*as<toolkit::Container>(root).child);
  EXPECT_EQ(column.padding, toolkit::Padding::all(20));
  EXPECT_EQ(column.spacing, 30);
  EXPECT_EQ(column.align_x, AlignX::center);
  EXPECT_EQ(column.children.size(), 5u);
  const auto& header = as<toolkit::Column>(column.children.at(0));
  EXPECT_EQ(header.spacing, 5);
  EXPECT_EQ(header.align_x, AlignX::center);
  EXPECT_EQ(as<toolkit::HorizontalRule>(column.children.at(1)).band_height, 10);
  EXPECT_TRUE(std::holds_alternative<toolkit::VerticalSpace>(column.children.at(3).node));
  const auto& footer = as<toolkit::Column>(column.children.at(4));
  EXPECT_EQ(footer.spacing, 5);
  EXPECT_EQ(footer.align_x, AlignX::center);
  return column;
}

TEST(View, IdleActionAreaHasTheModuleListAndTheButton) {
  const auto view = view_for_year(InstallerApp{}, 2031);
  const auto& action = as<toolkit::Column>(main_column(view.root).children.at(2));
  EXPECT_EQ(action.spacing, 20);
  EXPECT_EQ(action.align_x, AlignX::center);
  ASSERT_EQ(action.children.size(), 2u);
  const auto& modules = as<toolkit::Column>(action.children[0]);
  EXPECT_EQ(modules.spacing, 15);
  EXPECT_EQ(modules.align_x, AlignX::left);
  const auto& button = as<toolkit::Button>(action.children[1]);
  EXPECT_EQ(button.padding, toolkit::Padding::all(10));
  EXPECT_TRUE(std::holds_alternative<quorvane::StartDBDownload>(view.messages.at(button.on_press)));
}

TEST(View, DownloadingActionAreaHasTheBarAndNoButton) {
  struct Case {
    const char* progress;
    float bar;  // NaN: no filled part
  } cases[] = {{"37.5", 37.5f}, {"150.0", 100}, {"-3.0", 0}, {"inf", 100}, {"nan", NAN}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    InstallerApp state;
    state.is_downloading = true;
    state.progress = c.progress;
    const auto view = view_for_year(state, 2031);
    const auto& action = as<toolkit::Column>(main_column(view.root).children.at(2));
    EXPECT_EQ(action.spacing, 20);
    ASSERT_EQ(action.children.size(), 3u);
    const auto& bar = as<toolkit::ProgressBar>(action.children[1]);
    EXPECT_EQ(bar.min, 0);
    EXPECT_EQ(bar.max, 100);
    EXPECT_EQ(bar.width, 400);
    EXPECT_EQ(bar.height, 30);
    if (std::isnan(c.bar))
      EXPECT_TRUE(std::isnan(bar.value));
    else
      EXPECT_EQ(bar.value, c.bar);
    for (const auto& child : action.children) EXPECT_FALSE(std::holds_alternative<toolkit::Button>(child.node));
  }
}

}  // namespace
