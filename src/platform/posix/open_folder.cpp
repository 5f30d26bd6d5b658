#include "platform/open_folder.hpp"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "platform/posix/beneath.hpp"
#include "platform/posix/retry.hpp"

namespace platform {
namespace {

struct ListingCloser {
  void operator()(DIR* listing) const noexcept { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, ListingCloser>;

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Files and folders we create: nobody but the user may change them, whatever the umask.
constexpr mode_t file_mode = 0644;
constexpr mode_t folder_mode = 0755;

// The names in a folder, read in full before anything in it changes.
Result<std::vector<std::string>> names_in(int folder) {
  // A descriptor of its own, so that reading does not move the folder's position for others.
  FileHandle fd(posix::retry_interrupted([&] { return ::openat(folder, ".", folder_flags); }));
  if (!fd.is_open()) return SystemError{errno};
  Listing listing(::fdopendir(static_cast<int>(fd.native())));
  if (!listing) return SystemError{errno};
  (void)fd.release();  // the listing owns it now
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(listing.get());
    if (item == nullptr) break;
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return SystemError{errno};
  return names;
}

// Whether the name is a real folder, not a link to one; errno when it cannot be told.
Result<bool> is_real_folder(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return SystemError{errno};
  return S_ISDIR(st.st_mode);
}

// Moves a folder to the top under a fresh name, so that a deep tree is taken apart
// one level at a time with two descriptors open, however deep it is.
Result<void> move_to_top(int from, const std::string& name, int top, unsigned long& counter) {
  for (;;) {
    const std::string fresh = ".removing-" + std::to_string(counter++);
    if (::renameat2(from, name.c_str(), top, fresh.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EEXIST) return SystemError{errno};
  }
}

Result<void> remove_folder(int top, const std::string& name, unsigned long& counter) {
  if (::unlinkat(top, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
  if (errno != ENOTEMPTY && errno != EEXIST) return SystemError{errno};
  const FileHandle opened(posix::open_folder_no_follow(top, name.c_str()));
  if (!opened.is_open()) return SystemError{errno};
  const int fd = static_cast<int>(opened.native());
  const auto children = TRY(names_in(fd));
  for (const std::string& child : children) {
    const auto folder = is_real_folder(fd, child);
    Result<void> removed = folder ? Result<void>{} : Result<void>{folder.error()};
    if (folder && folder.value()) {
      removed = move_to_top(fd, child, top, counter);
    } else if (folder && ::unlinkat(fd, child.c_str(), 0) != 0 && errno != ENOENT) {
      removed = SystemError{errno};
    }
    if (!removed) return removed;
  }
  if (::unlinkat(top, name.c_str(), AT_REMOVEDIR) != 0) return SystemError{errno};
  return {};
}

}  // namespace

Result<OpenFolder> OpenFolder::open(const std::filesystem::path& path) {
  const int fd = posix::open_folder_no_follow(AT_FDCWD, path.c_str());
  if (fd < 0) return SystemError{errno};
  return OpenFolder(path, fd);
}

Result<OpenFolder> OpenFolder::make_subfolders(std::span<const std::string> components) const {
  const int folder = static_cast<int>(folder_.native());
  std::filesystem::path path = path_;
  std::string relative;
  for (const std::string& component : components) {
    if (!relative.empty()) relative += '/';
    relative += component;
    path /= component;
  }
  if (relative.empty()) relative += '.';  // the folder itself
  // Most entries go into folders that exist by then: one call.
  int fd = posix::open_beneath(folder, relative, O_RDONLY | O_DIRECTORY);
  if (fd >= 0) return OpenFolder(std::move(path), fd);
  if (errno != ENOENT) return SystemError{errno};

  FileHandle opened;  // the subfolder reached so far; none while it is this folder
  for (const std::string& component : components) {
    const int at = opened.is_open() ? static_cast<int>(opened.native()) : folder;
    if (::mkdirat(at, component.c_str(), folder_mode) != 0 && errno != EEXIST) return SystemError{errno};
    FileHandle next(posix::open_folder_no_follow(at, component.c_str()));
    if (!next.is_open()) return SystemError{errno};
    opened = std::move(next);
  }
  if (!opened.is_open()) return SystemError{ENOENT};
  return OpenFolder(std::move(path), opened.release());
}

Result<SharedFile> OpenFolder::create_file(std::string_view name) const {
  const int folder = static_cast<int>(folder_.native());
  const std::string file(name);
  // O_EXCL: a file of this name, or a link planted under it, is never opened; it is
  // removed and the file made anew.
  for (bool removed = false;; removed = true) {
    const int fd = posix::retry_interrupted(
        [&] { return ::openat(folder, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode); });
    if (fd >= 0) return SharedFile(fd);
    if (errno != EEXIST || removed) return SystemError{errno};
    if (::unlinkat(folder, file.c_str(), 0) != 0 && errno != ENOENT) return SystemError{errno};
  }
}

Result<SharedFile> OpenFolder::create_unnamed_file() const {
  const int fd = posix::retry_interrupted([&] {
    return ::openat(static_cast<int>(folder_.native()), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, file_mode);
  });
  if (fd < 0) return SystemError{errno};
  SharedFile file(fd);
  // Naming it goes through the descriptor's entry in /proc (linkat's AT_EMPTY_PATH needs
  // a privilege users lack): without /proc the file could never be named.
  if (::faccessat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0)
    return SystemError{errno};
  return file;
}

Result<void> OpenFolder::name_file(const SharedFile& file, std::string_view name) const {
  const int folder = static_cast<int>(folder_.native());
  const std::string target(name);
  const std::string source = "/proc/self/fd/" + std::to_string(file.handle().native());
  // A link never replaces a name: whatever had it, a link planted there too, is removed first.
  for (bool removed = false;; removed = true) {
    if (::linkat(AT_FDCWD, source.c_str(), folder, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (errno != EEXIST || removed) return SystemError{errno};
    if (::unlinkat(folder, target.c_str(), 0) != 0 && errno != ENOENT) return SystemError{errno};
  }
}

Result<std::uint64_t> OpenFolder::available_space() const {
  struct statvfs fs {};
  if (::fstatvfs(static_cast<int>(folder_.native()), &fs) != 0) return SystemError{errno};
  // f_bavail, not f_bfree: blocks kept for the superuser are not ours to fill.
  const std::uint64_t blocks = fs.f_bavail, block_size = fs.f_frsize;
  return block_size != 0 && blocks > UINT64_MAX / block_size ? UINT64_MAX : blocks * block_size;
}

Result<void> OpenFolder::remove_contents() const {
  const int top = static_cast<int>(folder_.native());
  unsigned long counter = 0;
  // Each round removes what is at the top; the folders moved up meanwhile come next.
  for (;;) {
    auto names = names_in(top);
    if (!names) return names.error();
    if (names.value().empty()) return {};
    for (const std::string& name : names.value()) {
      const auto folder = is_real_folder(top, name);
      if (!folder) {
        if (folder.error().code == ENOENT) continue;
        return folder.error();
      }
      if (folder.value()) {
        if (auto removed = remove_folder(top, name, counter); !removed) return removed;
      } else if (::unlinkat(top, name.c_str(), 0) != 0 && errno != ENOENT) {
        return SystemError{errno};
      }
    }
  }
}

}  // namespace platform
