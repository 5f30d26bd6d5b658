// The per-user temporary folder, where the update archive and the extraction folder live.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform {

// The folder the operating system gives this user for temporary files, always an
// absolute path. On POSIX this is $TMPDIR when it is set to an absolute path, else a
// private folder /tmp/quorvane-<uid> (mode 0700, owned by the user): a shared /tmp
// would let another user plant files or links where the update is extracted and run.
// When that name is taken by something we cannot trust, a fresh private folder
// /tmp/quorvane-<uid>-XXXXXX serves for the rest of the run. On Windows it is what
// GetTempPath2W gives (GetTempPathW where that is missing). The system's error when
// no folder can be had, or the system gives an empty or relative path: never a
// stand-in that would put the update in the current folder.
[[nodiscard]] Result<std::filesystem::path> temp_folder();

// The path as UTF-8 text; what forms no character becomes U+FFFD (one for each
// maximal ill-formed part, as Unicode recommends).
[[nodiscard]] std::string path_to_utf8_lossy(const std::filesystem::path& path);

// The path that UTF-8 text names (on Windows never read in the ANSI code page). The
// inverse of path_to_utf8_lossy for every path that holds only characters; on Windows
// what forms no character becomes U+FFFD.
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);

// Joins a file name to a folder, with one separator unless the folder already ends in one.
[[nodiscard]] std::filesystem::path join(const std::filesystem::path& folder, std::string_view name);

}  // namespace platform
