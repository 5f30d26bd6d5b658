// What a test's scratch folder holds outside the extraction folder: the hand-off
// must never write there, whatever the archive's names say.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace testsupport {

// Relative paths of everything below `root`, not looking inside `skipped`.
inline std::set<std::string> paths_outside(const std::filesystem::path& root, const std::filesystem::path& skipped) {
  std::set<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    out.insert(std::filesystem::relative(it->path(), root).string());
    if (it->path() == skipped) it.disable_recursion_pending();
  }
  out.erase(std::filesystem::relative(skipped, root).string());
  return out;
}

}  // namespace testsupport
