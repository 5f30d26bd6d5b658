#include "platform/file_handle.hpp"

#include <cerrno>
#include <unistd.h>

#include "platform/posix/retry.hpp"

namespace platform {

Result<std::size_t> FileHandle::read_at(std::uint64_t offset, void* buffer, std::size_t size) const {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = posix::retry_interrupted(
        [&] { return ::pread(static_cast<int>(native_), out + done, size - done, static_cast<off_t>(offset + done)); });
    if (n < 0) return SystemError{errno};
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<void> FileHandle::close() {
  const int fd = static_cast<int>(release());
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return SystemError{errno};
  return {};
}

}  // namespace platform
