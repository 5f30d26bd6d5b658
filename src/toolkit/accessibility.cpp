#include "toolkit/accessibility.hpp"

#include <utility>
#include <variant>

namespace toolkit {

namespace {

// Walks the layout's nodes in tree order, as the painter does.
class Collector {
 public:
  Collector(const Layout& layout, float scale, std::optional<std::size_t> focused)
      : layout_(layout), scale_(scale), focused_(focused) {}

  AccessibleTree run() {
    while (next_ < layout_.nodes.size()) visit(nullptr);
    return std::move(tree_);
  }

 private:
  Rect scaled(const Rect& r) const { return {r.x * scale_, r.y * scale_, r.width * scale_, r.height * scale_}; }

  AccessibleNode& add(AccessibleNode::Role role, const Rect& bounds) {
    AccessibleNode& n = tree_.nodes.emplace_back();
    n.role = role;
    n.bounds = scaled(bounds);
    return n;
  }

  void children(const std::vector<Element>& list, std::string* label) {
    for (std::size_t i = 0; i < list.size() && next_ < layout_.nodes.size(); ++i) visit(label);
  }

  // `label`: inside a button, its texts make up the button's name instead of
  // being listed themselves.
  void visit(std::string* label) {
    const LayoutNode& node = layout_.nodes[next_++];
    if (const auto* c = std::get_if<Container>(&node.element->node)) {
      children(c->child, label);
    } else if (const auto* c = std::get_if<Column>(&node.element->node)) {
      children(c->children, label);
    } else if (const auto* text = std::get_if<Text>(&node.element->node)) {
      if (label) {
        if (!label->empty()) *label += ' ';
        *label += text->content;
      } else {
        add(AccessibleNode::Role::text, node.bounds).name = text->content;
      }
    } else if (const auto* button = std::get_if<Button>(&node.element->node)) {
      const std::size_t index = tree_.nodes.size();
      AccessibleNode& n = add(AccessibleNode::Role::button, node.bounds);
      n.button = buttons_;
      n.focused = focused_ == buttons_;
      ++buttons_;
      std::string name;
      children(button->content, &name);
      tree_.nodes[index].name = std::move(name);
    } else if (const auto* bar = std::get_if<ProgressBar>(&node.element->node)) {
      AccessibleNode& n = add(AccessibleNode::Role::progress_bar, node.bounds);
      n.value = bar->value;
      n.minimum = bar->min;
      n.maximum = bar->max;
    }
  }

  const Layout& layout_;
  float scale_;
  std::optional<std::size_t> focused_;
  std::size_t next_ = 0;
  std::size_t buttons_ = 0;
  AccessibleTree tree_;
};

}  // namespace

AccessibleTree accessible_tree(const Layout& layout, float scale, std::optional<std::size_t> focused_button) {
  return Collector(layout, scale, focused_button).run();
}

}  // namespace toolkit
