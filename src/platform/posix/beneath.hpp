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

// One folder `name` in `folder` (AT_FDCWD: a path), itself not a link. A link there
// fails with ELOOP, as links do everywhere here, not with the ENOTDIR that
// O_DIRECTORY gives first.
[[nodiscard]] int open_folder_no_follow(int folder, const char* name);

// The same, one component at a time, each opened with O_NOFOLLOW relative to the one before.
[[nodiscard]] int open_beneath_by_walk(int folder, std::string_view relative, int flags, mode_t mode = 0);

}  // namespace platform::posix
