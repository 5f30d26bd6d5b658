#include "platform/folders.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace platform {

Result<void> make_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return SystemError{errno};
  return {};
}

bool is_not_found(SystemError error) { return error.code == ENOENT; }

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
