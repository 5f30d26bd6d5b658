#include "platform/posix/beneath.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/file_handle.hpp"
#include "platform/posix/retry.hpp"

namespace platform::posix {
namespace {

// Cleared on the first ENOSYS: an older kernel, or a sandbox that does not pass the call on.
std::atomic<bool> openat2_available{true};

}  // namespace

int open_folder_no_follow(int folder, const char* name) {
  const int fd =
      retry_interrupted([&] { return ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (fd >= 0 || errno != ENOTDIR) return fd;
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
  else errno = ENOTDIR;
  return -1;
}

int open_beneath(int folder, std::string_view relative, int flags, mode_t mode) {
  if (openat2_available.load(std::memory_order_relaxed)) {
    const std::string path(relative);
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd;
    do fd = ::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
    while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    openat2_available.store(false, std::memory_order_relaxed);
  }
  return open_beneath_by_walk(folder, relative, flags, mode);
}

int open_beneath_by_walk(int folder, std::string_view relative, int flags, mode_t mode) {
  // The kernel's own limit for a path, kept so that both ways agree.
  if (relative.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (relative.empty()) {
    errno = ENOENT;
    return -1;
  }
  int at = folder;
  FileHandle opened;  // the folder reached so far, when it is not `folder` itself
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = relative.find('/', start);
    const bool last = end == std::string_view::npos;
    const std::string component(relative.substr(start, last ? std::string_view::npos : end - start));
    int fd;
    if (component == "..") {
      errno = EXDEV;
      fd = -1;
    } else if (last) {
      const char* name = component.empty() ? "." : component.c_str();
      fd = retry_interrupted([&] { return ::openat(at, name, flags | O_NOFOLLOW | O_CLOEXEC, mode); });
    } else {
      fd = open_folder_no_follow(at, component.empty() ? "." : component.c_str());
    }
    const int error = errno;
    (void)opened.close();
    if (fd < 0 || last) {
      errno = error;
      return fd;
    }
    opened = FileHandle(fd);
    at = fd;
    start = end + 1;
  }
}

}  // namespace platform::posix
