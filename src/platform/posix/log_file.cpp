#include "platform/log_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/retry.hpp"

namespace platform {
namespace {

int descriptor(const FileHandle& file) { return static_cast<int>(file.native()); }

Result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = posix::retry_interrupted([&] { return ::write(fd, text.data(), text.size()); });
    if (n < 0) return SystemError{errno};
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<LogFile> LogFile::open(const std::filesystem::path& path) {
  // O_NOFOLLOW: a link at the path fails (ELOOP) instead of sending the log elsewhere;
  // O_NONBLOCK: a FIFO planted there cannot hold the open up.
  const int fd = posix::retry_interrupted([&] {
    return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  });
  if (fd < 0) return SystemError{errno};
  FileHandle file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SystemError{errno};
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return SystemError{EPERM};
  return LogFile(std::move(file));
}

Result<void> LogFile::append(std::string_view text) { return write_all(descriptor(file_), text); }

Result<void> LogFile::replace(std::string_view text) {
  if (::ftruncate(descriptor(file_), 0) != 0) return SystemError{errno};
  return write_all(descriptor(file_), text);  // O_APPEND: at the new end, the start
}

}  // namespace platform
