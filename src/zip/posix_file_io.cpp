#include "zip/file_io.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace quorvane::zip {

std::optional<platform::SystemError> make_folder(const std::filesystem::path& path) {
  // Closed to other writers whatever the umask, as everything the extraction makes.
  if (::mkdir(path.c_str(), 0755) != 0) return platform::SystemError{errno};
  return std::nullopt;
}

bool is_not_found(platform::SystemError error) { return error.code == ENOENT; }

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace quorvane::zip
