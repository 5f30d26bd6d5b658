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

inline void collect_texts(const toolkit::Element& element, std::vector<ShownText>& out) {
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, toolkit::Text>) {
          out.push_back({node.content, node.size, node.color});
        } else if constexpr (std::is_same_v<T, toolkit::Container>) {
          for (const auto& child : node.child) collect_texts(child, out);
        } else if constexpr (std::is_same_v<T, toolkit::Column>) {
          for (const auto& child : node.children) collect_texts(child, out);
        } else if constexpr (std::is_same_v<T, toolkit::Button>) {
          for (const auto& child : node.content) collect_texts(child, out);
        }
      },
      element.node);
}

// Every text of the tree, top to bottom.
inline std::vector<ShownText> texts_of(const toolkit::Element& root) {
  std::vector<ShownText> out;
  collect_texts(root, out);
  return out;
}

template <class T>
const T& as(const toolkit::Element& element) {
  return std::get<T>(element.node);
}

}  // namespace quorvane::ui::testing
