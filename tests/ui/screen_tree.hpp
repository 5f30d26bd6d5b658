// Helpers for tests that look into the main screen's element tree.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit/element.hpp"

namespace quorvane::ui::testing {

struct ShownText {
  std::string content;
  std::optional<float> size;
  std::optional<toolkit::Color> color;
  friend bool operator==(const ShownText&, const ShownText&) = default;
};

// Every text of the tree, top to bottom.
inline std::vector<ShownText> texts_of(const toolkit::Element& root) {
  std::vector<ShownText> out;
  toolkit::for_each_element(root, [&](const toolkit::Element& element) {
    if (const auto* text = std::get_if<toolkit::Text>(&element.node)) out.push_back({text->content, text->size, text->color});
  });
  return out;
}

template <class T>
const T& as(const toolkit::Element& element) {
  return std::get<T>(element.node);
}

}  // namespace quorvane::ui::testing
