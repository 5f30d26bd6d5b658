#include "platform/temp_folder.hpp"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/posix/private_folder.hpp"
#include "platform/utf8.hpp"

namespace platform {

std::filesystem::path temp_folder() {
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  // Worked out once: the archive path and the extraction folder must agree for the
  // whole run, even when the fallback folder has a random name.
  static const std::filesystem::path folder = [] {
    const std::string name = "quorvane-" + std::to_string(::getuid());
    std::filesystem::path own = posix::private_folder("/tmp", name, ::getuid());
    return own.empty() ? posix::fresh_private_folder("/tmp", name + "-") : own;
  }();
  return folder;
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// File names are bytes here: UTF-8 text is its own name.
std::filesystem::path path_from_utf8(std::string_view text) { return std::string(text); }

std::filesystem::path join(const std::filesystem::path& folder, std::string_view name) {
  std::string s = folder.native();
  if (!s.empty() && s.back() != '/') s += '/';
  s += name;
  return s;
}

}  // namespace platform
