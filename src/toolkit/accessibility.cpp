#include "toolkit/accessibility.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <variant>

namespace toolkit {

namespace {

Rect scaled(const Rect& r, float scale) { return {r.x * scale, r.y * scale, r.width * scale, r.height * scale}; }

}  // namespace

AccessibleTree accessible_tree(const Layout& layout, float scale, std::optional<std::size_t> focused_button) {
  AccessibleTree tree;
  bool any_button = false;
  std::map<LabelKey, std::size_t> labels;                        // key: the text's node
  std::vector<std::pair<std::size_t, LabelKey>> labelled;         // a bar's node, its label's key
  const auto add = [&](AccessibleNode::Role role, const Rect& bounds) -> AccessibleNode& {
    AccessibleNode& n = tree.nodes.emplace_back();
    n.role = role;
    n.bounds = scaled(bounds, scale);
    return n;
  };
  // What is passed down is the button an element is inside, by its node: its
  // texts make up the button's name instead of being listed themselves.
  using InButton = std::optional<std::size_t>;
  walk(layout, InButton{}, [&](const LayoutNode& node, InButton in_button) -> InButton {
    // A text is told as the one line it is drawn as.
    if (const auto* text = std::get_if<Text>(&node.element->node)) {
      if (in_button) {
        std::string& label = tree.nodes[*in_button].name;
        if (!label.empty()) label += ' ';
        label += node.line;
      } else {
        add(AccessibleNode::Role::text, node.bounds).name = node.line;
        if (text->labels != no_label) labels.emplace(text->labels, tree.nodes.size() - 1);
      }
    } else if (std::holds_alternative<Button>(node.element->node)) {
      AccessibleNode& n = add(AccessibleNode::Role::button, node.bounds);
      n.button = node.button;
      n.focused = focused_button == node.button;
      any_button = true;
      return tree.nodes.size() - 1;
    } else if (const auto* bar = std::get_if<ProgressBar>(&node.element->node)) {
      AccessibleNode& n = add(AccessibleNode::Role::progress_bar, node.bounds);
      if (bar->labelled_by != no_label) labelled.emplace_back(tree.nodes.size() - 1, bar->labelled_by);
      n.value = bar->value;
      n.minimum = bar->min;
      n.maximum = bar->max;
    }
    return in_button;
  });
  // Only a text the screen names as the label is one, wherever it stands: a text
  // that merely comes first would lend the bar whatever it says.
  for (const auto& [bar, key] : labelled)
    if (const auto text = labels.find(key); text != labels.end()) tree.nodes[bar].label = text->second;
  if (!any_button) {
    const auto bar = std::find_if(tree.nodes.begin(), tree.nodes.end(),
                                  [](const AccessibleNode& n) { return n.role == AccessibleNode::Role::progress_bar; });
    if (bar != tree.nodes.end()) bar->focused = true;
  }
  return tree;
}

void focus_button(AccessibleTree& tree, std::optional<std::size_t> focused_button) {
  for (auto& node : tree.nodes)
    if (node.button) node.focused = node.button == focused_button;
}

bool same_shape(const AccessibleTree& a, const AccessibleTree& b) {
  if (a.screen != b.screen || a.nodes.size() != b.nodes.size()) return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i)
    if (a.nodes[i].role != b.nodes[i].role) return false;
  return true;
}

double shown_value(const AccessibleNode& node) { return std::isnan(node.value) ? node.minimum : node.value; }

bool shows_focus(const AccessibleTree& tree, std::size_t index) {
  return tree.active && index < tree.nodes.size() && tree.nodes[index].focused;
}

TreeChanges changes_between(const AccessibleTree& before, const AccessibleTree& after) {
  TreeChanges changes;
  changes.new_screen = !same_shape(before, after);
  changes.title = before.title != after.title;
  changes.activated = after.active && !before.active;
  changes.deactivated = before.active && !after.active;
  for (std::size_t i = 0; i < after.nodes.size(); ++i) {
    const bool had = !changes.new_screen && shows_focus(before, i);
    if (shows_focus(after, i) && !had) changes.focus_gained.push_back(i);
    if (had && !shows_focus(after, i)) changes.focus_lost.push_back(i);
  }
  changes.content = !changes.new_screen && !content_changes(before, after).empty();
  return changes;
}

std::vector<ContentChange> content_changes(const AccessibleTree& announced, const AccessibleTree& now) {
  std::vector<ContentChange> changes;
  if (!same_shape(announced, now)) return changes;
  for (std::size_t i = 0; i < now.nodes.size(); ++i) {
    const AccessibleNode &was = announced.nodes[i], &is = now.nodes[i];
    ContentChange change{i, was.name != is.name,
                         is.role == AccessibleNode::Role::progress_bar && shown_value(was) != shown_value(is)};
    if (change.name || change.value) changes.push_back(change);
  }
  return changes;
}

std::int64_t AnnouncementPace::wait(std::int64_t now_ms) const {
  if (!last_ || now_ms - *last_ >= interval_ms) return 0;
  return interval_ms - (now_ms - *last_);
}

void PressRequests::push(std::uint64_t screen, std::size_t button) {
  std::lock_guard lock(mutex_);
  requests_.emplace_back(screen, button);
}

std::vector<std::size_t> PressRequests::take(std::uint64_t screen) {
  std::vector<std::pair<std::uint64_t, std::size_t>> requests;
  {
    std::lock_guard lock(mutex_);
    requests.swap(requests_);
  }
  std::vector<std::size_t> buttons;
  for (const auto& [asked_on, button] : requests)
    if (asked_on == screen) buttons.push_back(button);
  return buttons;
}

}  // namespace toolkit
