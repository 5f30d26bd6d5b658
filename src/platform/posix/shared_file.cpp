#include "platform/shared_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Close-on-exec: the setup program that is started later must not inherit the
// archive or the download's file. A link at the path is refused (ELOOP), never
// followed: one planted in the temporary folder must not send the download's bytes,
// or the extraction's reads, elsewhere. A new file is closed to writers other than
// the user, whatever the umask. Returns the descriptor, or -1 with errno set.
int open_descriptor(const std::filesystem::path& path, int flags) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

SharedFile::SharedFile(SharedFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

SharedFile::~SharedFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool SharedFile::is_open() const noexcept { return handle_ >= 0; }

Result<std::size_t> SharedFile::read_at(std::uint64_t offset, void* buffer, std::size_t size) const {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(static_cast<int>(handle_), out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError{errno};
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::size_t> SharedFile::read(void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return SystemError{errno};
  }
}

Result<void> SharedFile::write_all(const void* bytes, std::size_t size) {
  const auto* in = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(handle_), in, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError{errno};
    }
    in += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::uint64_t> SharedFile::size() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return SystemError{errno};
  return static_cast<std::uint64_t>(st.st_size);
}

Result<void> SharedFile::close() {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return SystemError{errno};
  return {};
}

Result<SharedFile> open_shared_for_reading(const std::filesystem::path& path) {
  const int fd = open_descriptor(path, O_RDONLY);
  if (fd < 0) return SystemError{errno};
  return SharedFile(fd);
}

Result<SharedFile> create_shared_for_writing(const std::filesystem::path& path) {
  const int fd = open_descriptor(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return SystemError{errno};
  return SharedFile(fd);
}

}  // namespace platform
