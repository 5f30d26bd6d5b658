// Opening a path below a folder's descriptor without following any symbolic link
// and without leaving the folder.
#pragma once

#include <string_view>
#include <sys/types.h>

namespace platform::posix {

// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it (Linux
// 5.6), open_beneath_by_walk otherwise. A link on the way fails with ELOOP, a ".."
// with EXDEV. Returns the descriptor (close-on-exec), or -1 with errno set.
[[nodiscard]] int open_beneath(int folder, std::string_view relative, int flags, mode_t mode = 0);

// The same, one component at a time, each opened with O_NOFOLLOW relative to the one before.
[[nodiscard]] int open_beneath_by_walk(int folder, std::string_view relative, int flags, mode_t mode = 0);

}  // namespace platform::posix
