#include "platform/ownership.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "platform/error_text.hpp"

namespace platform {
namespace {

// The details, in one place; the setup program's signature check asks this check too.
constexpr const char* text_other_owner = "it belongs to another user";
constexpr const char* text_links = " names link to it";
constexpr const char* text_writable = "group or others may write to it";

// In the order the setup program's check asks: owner, names, permissions.
Result<void, NotOwn> check_exposure(const struct stat& st, bool one_name) {
  if (st.st_uid != ::geteuid()) return NotOwn{NotOwnKind::exposed, text_other_owner};
  if (one_name && st.st_nlink != 1) return NotOwn{NotOwnKind::exposed, std::to_string(st.st_nlink) + text_links};
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return NotOwn{NotOwnKind::exposed, text_writable};
  return {};
}

}  // namespace

Result<void, NotOwn> check_own_file(const FileHandle& file) {
  struct stat st {};
  if (::fstat(static_cast<int>(file.native()), &st) != 0) return NotOwn{NotOwnKind::unreadable, system_error_text(errno)};
  if (!S_ISREG(st.st_mode)) return NotOwn{NotOwnKind::not_a_file, {}};
  return check_exposure(st, true);
}

Result<void, NotOwn> check_own_folder(const FileHandle& folder) {
  struct stat st {};
  if (::fstat(static_cast<int>(folder.native()), &st) != 0)
    return NotOwn{NotOwnKind::unreadable, system_error_text(errno)};
  // A folder has a name for itself and one in each subfolder: its link count says nothing.
  return check_exposure(st, false);
}

}  // namespace platform
