#include "platform/posix/private_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace platform::posix {

Result<std::filesystem::path> private_folder(const std::filesystem::path& parent, std::string_view name, uid_t owner) {
  std::filesystem::path folder = parent / std::string(name);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return SystemError{errno};
  struct stat st {};
  // lstat, not stat: a symbolic link planted under our name must not be followed.
  // Once checked, the folder stays ours: the sticky bit of /tmp keeps others from
  // renaming or removing it.
  if (::lstat(folder.c_str(), &st) != 0) return SystemError{errno};
  if (!S_ISDIR(st.st_mode) || st.st_uid != owner || (st.st_mode & 0077) != 0) return SystemError{EEXIST};
  return folder;
}

Result<std::filesystem::path> fresh_private_folder(const std::filesystem::path& parent, std::string_view prefix) {
  std::string pattern = (parent / std::string(prefix)).native() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return SystemError{errno};
  return std::filesystem::path(pattern);
}

}  // namespace platform::posix
