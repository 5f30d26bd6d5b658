// Whether a file or folder that the updater is about to trust is the user's own: in a
// temporary folder that other users may write to, anything under our names may have
// been put there by one of them, who could then change it after it was checked.
#pragma once

#include <string>

#include "platform/file_handle.hpp"
#include "platform/result.hpp"

namespace platform {

enum class NotOwnKind {
  unreadable,  // its metadata could not be read; detail: the system error text
  not_a_file,  // a file was expected, and it is a folder, a device, a FIFO, ...
  exposed,     // someone else could change it; detail: why
};

struct NotOwn {
  NotOwnKind kind;
  std::string detail;
};

// The open file is a regular file owned by the user, with one name, and neither its
// group nor others may write to it. (Windows: not checked; the temporary folder there
// belongs to the user.)
[[nodiscard]] Result<void, NotOwn> check_own_file(const FileHandle& file);
// The open folder is owned by the user, and neither its group nor others may write to
// it. (Windows: not checked, as above.)
[[nodiscard]] Result<void, NotOwn> check_own_folder(const FileHandle& folder);

}  // namespace platform
