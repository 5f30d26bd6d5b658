#include "toolkit/interaction.hpp"

#include <cassert>
#include <utility>

namespace toolkit {

std::vector<ButtonTarget> button_targets(const Layout& layout) {
  // An element's place is its parent's with its own number among the siblings,
  // which count themselves off in the parent's place.
  struct Place {
    std::vector<std::size_t> path;
    std::size_t children = 0;
  };
  std::vector<ButtonTarget> buttons;
  walk(layout, Place{}, [&](const LayoutNode& node, Place& parent) {
    Place own{parent.path};
    own.path.push_back(parent.children++);
    if (node.button) {
      assert(*node.button == buttons.size());
      buttons.push_back({node.bounds, std::get<Button>(node.element->node).on_press, own.path});
    }
    return own;
  });
  return buttons;
}

std::optional<std::size_t> button_at(const std::vector<ButtonTarget>& buttons, Point point) {
  const Pointer pointer{point, std::nullopt};
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (pointer.over(buttons[i].bounds)) return i;
  return std::nullopt;
}

bool Interaction::set_targets(const std::vector<ButtonTarget>& targets) {
  const auto hovered_before = hovered();
  const auto look_before = look();
  std::vector<std::vector<std::size_t>> paths;
  paths.reserve(targets.size());
  bounds_.clear();
  messages_.clear();
  for (const auto& target : targets) {
    bounds_.push_back(target.bounds);
    messages_.push_back(target.message);
    paths.push_back(target.path);
  }
  if (paths != paths_) {
    paths_ = std::move(paths);
    ++screen_;
    focused_ = paths_.empty() ? std::nullopt : std::optional<std::size_t>(0);
    pointer_.held_button.reset();
    space_armed_.reset();
  }
  const auto look_after = look();
  return hovered() != hovered_before || look_after.focus_ring != look_before.focus_ring ||
         look_after.pointer.held_button != look_before.pointer.held_button;
}

std::optional<std::size_t> Interaction::hovered() const {
  for (std::size_t i = 0; i < bounds_.size(); ++i)
    if (pointer_.over(bounds_[i])) return i;
  return std::nullopt;
}

bool Interaction::pointer_moved(Point point) {
  const auto before = hovered();
  pointer_.position = point;
  return hovered() != before;
}

bool Interaction::pointer_left() {
  const bool changed = hovered().has_value();
  pointer_.position.reset();
  return changed;
}

// A click is the button pressed and released over the same button. A press
// anywhere hides the focus ring; a press on a button also focuses it.
bool Interaction::pointer_button(bool down) {
  const auto look_before = look();
  const auto held_before = pointer_.held_button;
  if (down) {
    pointer_.held_button = hovered();
    if (pointer_.held_button) focused_ = pointer_.held_button;
    focus_visible_ = false;
  } else {
    if (pointer_.held_button && hovered() == pointer_.held_button) activate(*pointer_.held_button);
    pointer_.held_button.reset();
  }
  // A held button looks as at rest, so holding and letting go change the picture.
  return pointer_.held_button != held_before || look().focus_ring != look_before.focus_ring;
}

bool Interaction::move_focus(bool backwards) {
  const auto before = look().focus_ring;
  focus_visible_ = true;
  space_armed_.reset();
  const std::size_t count = messages_.size();
  if (count == 0) {
    focused_.reset();
  } else if (!focused_) {
    focused_ = backwards ? count - 1 : 0;
  } else {
    focused_ = backwards ? (*focused_ + count - 1) % count : (*focused_ + 1) % count;
  }
  return look().focus_ring != before;
}

// As native buttons do: Enter presses on the way down, Space on the way up (and
// only when it went down on the same button); a held key presses once.
bool Interaction::key(Key key, bool down, bool shift) {
  switch (key) {
    case Key::tab:
      return down ? move_focus(shift) : false;
    case Key::enter:
      if (down && !enter_held_ && focused_) activate(*focused_);
      enter_held_ = down;
      return false;
    case Key::space:
      if (down && !space_held_) space_armed_ = focused_;
      if (!down && space_held_ && space_armed_ && space_armed_ == focused_) activate(*space_armed_);
      if (!down) space_armed_.reset();
      space_held_ = down;
      return false;
    case Key::other:
      return false;
  }
  return false;
}

bool Interaction::focus_lost() {
  const bool changed = pointer_.held_button.has_value();
  enter_held_ = false;
  space_held_ = false;
  space_armed_.reset();
  pointer_.held_button.reset();
  return changed;
}

void Interaction::activate(std::size_t index) {
  if (index < messages_.size()) presses_.push_back(messages_[index]);
}

std::vector<MessageId> Interaction::take_presses() { return std::exchange(presses_, {}); }

}  // namespace toolkit
