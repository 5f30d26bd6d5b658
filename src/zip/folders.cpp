#include "zip/folders.hpp"

#include <vector>

namespace quorvane::zip {

std::optional<platform::SystemError> create_folder_all(const std::filesystem::path& path) {
  // Walks up without recursion: an entry name can hold tens of thousands of components.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path at = path;
  while (!at.empty()) {
    const auto failure = make_folder(at);
    if (!failure) break;
    if (!is_not_found(*failure)) {
      if (is_folder(at)) break;
      return failure;
    }
    missing.push_back(at);
    std::filesystem::path parent = at.parent_path();
    if (parent == at) return failure;
    at = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (auto failure = make_folder(*it); failure && !is_folder(*it)) return failure;
  }
  return std::nullopt;
}

}  // namespace quorvane::zip
