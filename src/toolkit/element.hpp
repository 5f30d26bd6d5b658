// The element tree that an application's `view` returns: what the screen holds,
// before layout. Only the properties a screen sets are here; the rest are the
// toolkit's defaults, applied by the layout engine and the renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/color.hpp"

namespace toolkit {

struct Padding {
  float top = 0, right = 0, bottom = 0, left = 0;
  static constexpr Padding all(float p) { return {p, p, p, p}; }
  friend bool operator==(const Padding&, const Padding&) = default;
};

enum class AlignX { left, center };

struct Element;

// The one element inside a container or a button. Held through a pointer because
// an element cannot hold an element by value; copies are deep, as a column's
// children are, so that a tree stays one value.
class Child {
 public:
  Child(Element element);  // implicit: a child is written as the element itself
  Child(const Child& other);
  Child(Child&& other) noexcept;
  Child& operator=(const Child& other);
  Child& operator=(Child&& other) noexcept;
  ~Child();

  [[nodiscard]] const Element& operator*() const { return *element_; }
  [[nodiscard]] const Element* operator->() const { return element_.get(); }

 private:
  std::unique_ptr<Element> element_;
};

// What a button sends: its message's place in the table of the view that built
// the tree (`Messages` in toolkit/view.hpp). Only such a table makes one, so a
// tree's buttons can only send messages of the program's own type.
class MessageId {
 public:
  friend bool operator==(const MessageId&, const MessageId&) = default;

 private:
  template <class Msg>
  friend class Messages;
  MessageId(std::uint64_t table, std::uint32_t index) : table_(table), index_(index) {}

  std::uint64_t table_;
  std::uint32_t index_;
};

// One child; fills the window and places the child at the top, centred horizontally.
struct Container {
  Child child;
};

// Children top to bottom. Shrinks to its content unless a child fills.
struct Column {
  std::vector<Element> children;
  float spacing = 0;
  Padding padding;
  AlignX align_x = AlignX::left;
};

// Ties a text to the element it names for assistive technology (a progress bar
// to its caption): the same key, other than `no_label`, on both.
using LabelKey = std::uint32_t;
inline constexpr LabelKey no_label = 0;

struct Text {
  std::string content;
  std::optional<float> size;    // the default text size when unset
  std::optional<Color> color;   // the theme's text colour when unset
  LabelKey labels = no_label;   // the element this text names, if any
};

// A horizontal rule: a band that fills the width, with a 1-pixel line centred in it.
struct HorizontalRule {
  float band_height = 1;
};

// Empty space whose height fills what is left.
struct VerticalSpace {};

struct Button {
  Child content;
  Padding padding;
  // Sent on every press (pointer pressed and released on the button, Enter, Space).
  MessageId on_press;
};

struct ProgressBar {
  float min = 0, max = 100;
  float value = 0;  // NaN draws no filled part
  float width = 0;
  float height = 30;
  LabelKey labelled_by = no_label;  // the text that names the bar, if any
};

struct Element {
  std::variant<Container, Column, Text, HorizontalRule, VerticalSpace, Button, ProgressBar> node;
};

inline Child::Child(Element element) : element_(std::make_unique<Element>(std::move(element))) {}
inline Child::Child(const Child& other) : element_(std::make_unique<Element>(*other)) {}
inline Child::Child(Child&& other) noexcept = default;
inline Child& Child::operator=(const Child& other) {
  element_ = std::make_unique<Element>(*other);
  return *this;
}
inline Child& Child::operator=(Child&& other) noexcept = default;
inline Child::~Child() = default;

// The elements directly inside `element`, in order. Every kind is listed, so a
// new kind of element does not compile until it says what it holds.
[[nodiscard]] inline std::span<const Element> children(const Element& element) {
  struct Of {
    std::span<const Element> operator()(const Container& c) const { return {&*c.child, 1}; }
    std::span<const Element> operator()(const Column& c) const { return c.children; }
    std::span<const Element> operator()(const Button& b) const { return {&*b.content, 1}; }
    std::span<const Element> operator()(const Text&) const { return {}; }
    std::span<const Element> operator()(const HorizontalRule&) const { return {}; }
    std::span<const Element> operator()(const VerticalSpace&) const { return {}; }
    std::span<const Element> operator()(const ProgressBar&) const { return {}; }
  };
  return std::visit(Of{}, element.node);
}

// The walk every reader of a tree uses: `element`, then each element below it in
// tree order (a parent before its children, children in order), which is the
// order of a layout's nodes. `visit(element, outer)` is given what the visit of
// the element's parent returned (`context` for `element` itself) and returns what
// its own children are given. `outer` is the parent's one object, shared by its
// children in turn, so a visit may also count off its siblings there.
template <class Context, class Visit>
void walk(const Element& element, Context& context, Visit&& visit) {
  Context inner = visit(element, context);
  for (const Element& child : children(element)) walk(child, inner, visit);
}

// The walk for readers that pass nothing down.
template <class Visit>
void for_each_element(const Element& root, Visit&& visit) {
  struct Nothing {} nothing;
  walk(root, nothing, [&](const Element& element, Nothing) {
    visit(element);
    return Nothing{};
  });
}

}  // namespace toolkit
