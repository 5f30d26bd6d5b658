#include "platform/folders.hpp"

#include <vector>

namespace platform {

Result<void> create_folder_all(const std::filesystem::path& path) {
  // Walks up without recursion: an entry name can hold tens of thousands of components.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path at = path;
  while (!at.empty()) {
    const auto made = make_folder(at);
    if (made) break;
    if (!is_not_found(made.error())) {
      if (is_folder(at)) break;
      return made;
    }
    missing.push_back(at);
    std::filesystem::path parent = at.parent_path();
    if (parent == at) return made;
    at = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (auto made = make_folder(*it); !made && !is_folder(*it)) return made;
  }
  return {};
}

}  // namespace platform
