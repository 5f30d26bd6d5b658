#include "toolkit/accessibility.hpp"

#include <algorithm>
#include <string>
#include <variant>

namespace toolkit {

namespace {

Rect scaled(const Rect& r, float scale) { return {r.x * scale, r.y * scale, r.width * scale, r.height * scale}; }

}  // namespace

AccessibleTree accessible_tree(const Layout& layout, float scale, std::optional<std::size_t> focused_button) {
  AccessibleTree tree;
  bool any_button = false;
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
    if (std::holds_alternative<Text>(node.element->node)) {
      if (in_button) {
        std::string& label = tree.nodes[*in_button].name;
        if (!label.empty()) label += ' ';
        label += node.line;
      } else {
        add(AccessibleNode::Role::text, node.bounds).name = node.line;
      }
    } else if (std::holds_alternative<Button>(node.element->node)) {
      AccessibleNode& n = add(AccessibleNode::Role::button, node.bounds);
      n.button = node.button;
      n.focused = focused_button == node.button;
      any_button = true;
      return tree.nodes.size() - 1;
    } else if (const auto* bar = std::get_if<ProgressBar>(&node.element->node)) {
      // The text just before a bar is its caption ("Downloading..." above the bar).
      std::optional<std::size_t> caption;
      if (!tree.nodes.empty() && tree.nodes.back().role == AccessibleNode::Role::text) caption = tree.nodes.size() - 1;
      AccessibleNode& n = add(AccessibleNode::Role::progress_bar, node.bounds);
      n.label = caption;
      n.value = bar->value;
      n.minimum = bar->min;
      n.maximum = bar->max;
    }
    return in_button;
  });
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
