#include "support/file_checks.hpp"

#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

bool open_in_this_process(const fs::path& path) {
  const auto wanted = fs::weakly_canonical(path);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = fs::read_symlink(entry.path(), error);
    if (!error && target == wanted) return true;
  }
  return false;
}

}  // namespace testsupport
