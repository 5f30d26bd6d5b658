#include "platform/temp_folder.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/posix/private_folder.hpp"
#include "platform/utf8.hpp"

namespace platform {

Result<std::filesystem::path> temp_folder() {
  // A relative TMPDIR would put the update in whatever folder the updater was started
  // in; it is passed over as the C library passes over an unusable one.
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/')
    return std::filesystem::path(tmpdir);
  // Worked out once: the archive path and the extraction folder must agree for the
  // whole run, even when the fallback folder has a random name. A failure is not kept,
  // so the next download asks again.
  static std::mutex lock;
  static std::optional<std::filesystem::path> folder;
  const std::lock_guard guard(lock);
  if (folder) return *folder;
  const std::string name = "quorvane-" + std::to_string(::getuid());
  Result<std::filesystem::path> own = posix::private_folder("/tmp", name, ::getuid());
  if (!own) own = posix::fresh_private_folder("/tmp", name + "-");
  if (!own) return own.error();
  folder = own.value();
  return own;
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
