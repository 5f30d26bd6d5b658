// A folder held open, for writing an archive's files into it. On POSIX everything
// below it is reached relative to its descriptor and no symbolic link is followed on
// the way, so that a link planted in the folder (or at the folder itself) cannot send
// a write elsewhere. On Windows it is reached by path, and the folder itself is held
// open so that it cannot be renamed or replaced while it is used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_handle.hpp"
#include "platform/result.hpp"
#include "platform/shared_file.hpp"

namespace platform {

class OpenFolder {
 public:
  OpenFolder() noexcept = default;

  // The folder at `path`; a link there (the path's last component) is refused, not followed.
  [[nodiscard]] static Result<OpenFolder> open(const std::filesystem::path& path);

  // The folder below this one named by `components` (plain names: no separator, not
  // empty, "." or ".."), each created when missing. No components: this folder again.
  [[nodiscard]] Result<OpenFolder> make_subfolders(std::span<const std::string> components) const;

  // A new file `name` directly in this folder, open for writing; whatever file had the
  // name is removed first, never written through. Group and others get no write
  // permission, whatever the umask.
  [[nodiscard]] Result<SharedFile> create_file(std::string_view name) const;

  // A file in this folder's file system that has no name yet, open for writing, with
  // the mode create_file gives: an entry can be written into it ahead of its turn and
  // named in its turn, and a file never named is gone when it is closed. Fails where
  // the system or the file system cannot make one (Windows; some file systems).
  [[nodiscard]] Result<SharedFile> create_unnamed_file() const;
  // Gives a file from create_unnamed_file (of this folder's file system) the name
  // `name` directly in this folder; whatever file had the name is removed first, as
  // create_file removes it.
  [[nodiscard]] Result<void> name_file(const SharedFile& file, std::string_view name) const;

  // Removes everything inside the folder. A link is removed as a link, never what it
  // points to. The first thing that cannot be removed ends it with the system's error.
  [[nodiscard]] Result<void> remove_contents() const;

  // Bytes that may still be written on the folder's file system by this user.
  [[nodiscard]] Result<std::uint64_t> available_space() const;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  // The open folder (POSIX); on Windows none when the folder was reached by path only.
  [[nodiscard]] const FileHandle& handle() const noexcept { return folder_; }

 private:
  OpenFolder(std::filesystem::path path, std::intptr_t handle) noexcept : path_(std::move(path)), folder_(handle) {}

  std::filesystem::path path_;
  FileHandle folder_;  // Windows: none when the folder was reached by path only
};

}  // namespace platform
