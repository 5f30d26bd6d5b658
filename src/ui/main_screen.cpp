/*
 * Builds the installer's single screen as an element tree, together with the messages its button
 * can send. The state picks the middle part: the module list with a download button, or a progress
 * bar with its heading and percentage. Small helpers each return one finished element, and
 * view_for_year stacks them between header and footer. One Messages object is passed down to the
 * button and returned with the tree, because the button holds only what add returned for its
 * message.
 */
#include "ui/main_screen.hpp"

#include <string>
#include <utility>
#include <vector>

#include "settings/build_settings.hpp"
#include "ui/local_year.hpp"
#include "ui/progress.hpp"
#include "ui/screen_texts.hpp"

namespace quorvane::ui {

namespace {

using toolkit::AlignX;
using toolkit::Color;
using toolkit::Element;
using toolkit::Padding;
using Messages = toolkit::Messages<Message>;

// Sizes and spacing of the screen, in logical pixels.
constexpr float title_size = 40;
constexpr float version_size = 14;
constexpr float footer_size = 14;
constexpr float modules_heading_size = 20;
constexpr float downloading_heading_size = 22;
constexpr float percentage_size = 18;
constexpr float window_padding = 20;
constexpr float section_spacing = 30;
constexpr float line_spacing = 5;
constexpr float action_spacing = 20;
constexpr float module_spacing = 15;
constexpr float rule_band = 10;
constexpr float button_padding = 10;
constexpr float bar_width = 400;
constexpr float bar_height = 30;
constexpr Color version_grey{0.7f, 0.7f, 0.7f, 1.0f};

// Reserves the full length first, so the appends need no further allocation; the third part may be
// left out.
std::string join(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size());
  s.append(a).append(b).append(c);
  return s;
}

Element text(std::string content, std::optional<float> size = std::nullopt, std::optional<Color> color = std::nullopt) {
  return {toolkit::Text{std::move(content), size, color}};
}

Element column(std::vector<Element> children, float spacing, AlignX align, Padding padding = {}) {
  // Column takes padding before alignment, the reverse of this function's parameter order.
  return {toolkit::Column{std::move(children), spacing, padding, align}};
}

Element header(const InstallerApp& state) {
  return column({text(std::string(texts::product_name), title_size),
                 text(join(texts::version_line_before, state.version_text, texts::version_line_after), version_size,
                      version_grey)},
                line_spacing, AlignX::center);
}

Element module_list(std::optional<std::int32_t> year) {
  // Without a year a separate text is used, so no gap or placeholder shows; with 2031, the number
  // goes between the before and after parts.
  const std::string database =
      year ? join(texts::database_module_before, std::to_string(*year), texts::database_module_after)
           : std::string(texts::database_module_without_year);
  return column({text(std::string(texts::modules_heading), modules_heading_size),
                 text(join(texts::bullet, database)),
                 text(join(texts::bullet, texts::coaching_module)),
                 text(join(texts::bullet, texts::analytics_module)),
                 text(join(texts::bullet, texts::classrooms_module))},
                module_spacing, AlignX::left);
}

Element download_button(Messages& messages) {
  return {toolkit::Button{text(std::string(texts::download_button)), Padding::all(button_padding),
                          messages.add(StartDBDownload{})}};
}

Element action_area(const InstallerApp& state, std::optional<std::int32_t> year, Messages& messages) {
  // The button exists only in this branch, so while a download runs the screen registers no
  // message that could start another.
  if (!state.is_downloading)
    return column({module_list(year), download_button(messages)}, action_spacing, AlignX::center);
  // Read once, so that the bar and the percentage line start from the same number.
  const float progress = read_progress_number(state.progress);
  // The heading is what a screen reader names the bar by.
  constexpr toolkit::LabelKey bar_caption = 1;
  Element heading = text(std::string(texts::downloading_heading), downloading_heading_size);
  // The get throws unless the node holds a Text, which text() guarantees. The key must equal the
  // one given to the bar, and is set before the heading is moved away.
  std::get<toolkit::Text>(heading.node).labels = bar_caption;
  return column({std::move(heading),
                 Element{toolkit::ProgressBar{0, 100, progress_bar_value(progress), bar_width, bar_height, bar_caption}},
                 text(percentage_line(progress), percentage_size)},
                action_spacing, AlignX::center);
}

Element footer() {
  return column({text(join(texts::developer_label, settings::developer_name), footer_size),
                 text(join(texts::support_label, settings::support_email), footer_size),
                 text(join(texts::phone_label, settings::support_phone), footer_size)},
                line_spacing, AlignX::center);
}

}  // namespace

// The year comes in as an argument, so the result does not depend on the clock and a fixed or
// empty year can be tried.
toolkit::View<Message> view_for_year(const InstallerApp& state, std::optional<std::int32_t> year) {
  Messages messages;
  std::vector<Element> main;
  main.push_back(header(state));
  main.push_back({toolkit::HorizontalRule{rule_band}});
  main.push_back(action_area(state, year, messages));
  main.push_back({toolkit::VerticalSpace{}});
  main.push_back(footer());
  return {{toolkit::Container{column(std::move(main), section_spacing, AlignX::center, Padding::all(window_padding))}},
          std::move(messages)};
}

// The clock is read on each call, so a view built after New Year shows the new year.
toolkit::View<Message> view(const InstallerApp& state) { return view_for_year(state, current_local_year()); }

}  // namespace quorvane::ui
