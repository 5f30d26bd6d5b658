#include "platform/shared_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/retry.hpp"

namespace platform {
namespace {

// Close-on-exec: the setup program that is started later must not inherit the
// archive or the download's file. A link at the path is refused (ELOOP), never
// followed: one planted in the temporary folder must not send the download's bytes,
// or the extraction's reads, elsewhere. A new file is closed to writers other than
// the user, whatever the umask. Returns the descriptor, or -1 with errno set.
int open_descriptor(const std::filesystem::path& path, int flags) {
  return posix::retry_interrupted([&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644); });
}

}  // namespace

Result<void> SharedFile::write_all(const void* bytes, std::size_t size) {
  const auto* in = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = posix::retry_interrupted([&] { return ::write(static_cast<int>(file_.native()), in, size); });
    if (n < 0) return SystemError{errno};
    in += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::uint64_t> SharedFile::size() const {
  struct stat st {};
  if (::fstat(static_cast<int>(file_.native()), &st) != 0) return SystemError{errno};
  return static_cast<std::uint64_t>(st.st_size);
}

Result<SharedFile> open_shared_for_reading(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO under the name cannot hang the open; regular files
  // read the same either way, and whoever needs a regular file checks for one.
  const int fd = open_descriptor(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return SystemError{errno};
  return SharedFile(fd);
}

// pread takes no position from the descriptor, so a copy of it serves.
Result<SharedFile> SharedFile::reader() const {
  const int fd = ::fcntl(static_cast<int>(file_.native()), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return SystemError{errno};
  return SharedFile(fd);
}

Result<SharedFile> create_shared_for_writing(const std::filesystem::path& path) {
  // Made afresh, never opened: a file left under the name by another user (in a
  // temporary folder they may write to) would stay theirs, and they could change what
  // we wrote after it was checked. What cannot be removed fails the creation.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return SystemError{errno};
  // Readable too, so that what was written can be read back (reader()).
  const int fd = open_descriptor(path, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) return SystemError{errno};
  return SharedFile(fd);
}

}  // namespace platform
