#include "toolkit/screen_core.hpp"

#include <tuple>

namespace toolkit {

void ScreenCore::publish(const Layout& layout, float scale, int width, int height) {
  if (!adapter_) return;
  AccessibleTree tree = accessible_tree(layout, scale, input_.focused());
  tree.width = static_cast<float>(width);
  tree.height = static_cast<float>(height);
  publish(std::move(tree));
}

void ScreenCore::republish() {
  if (!adapter_ || !published_) return;
  AccessibleTree tree = *published_;
  focus_button(tree, input_.focused());
  publish(std::move(tree));
}

void ScreenCore::publish(AccessibleTree tree) {
  tree.title = title_;
  tree.screen = input_.screen();
  std::tie(tree.origin_x, tree.origin_y) = origin_();
  tree.active = active_;
  published_focus_ = input_.focused();
  if (published_ && *published_ == tree) return;
  published_ = std::make_shared<const AccessibleTree>(std::move(tree));
  adapter_->publish(published_);
}

}  // namespace toolkit
