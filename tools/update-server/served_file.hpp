// Which file of the served folder a request path names: only regular files inside
// the folder, so that no request reaches anything beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace update_server {

// The file for a decoded request path such as "/downloads/Quorvane_Setup.zip", or
// nothing when the path has a ".." component, a backslash or a NUL, leads outside
// `root` (through a link as well), or names no regular file.
[[nodiscard]] std::optional<std::filesystem::path> served_file(const std::filesystem::path& root,
                                                               std::string_view request_path);

// The Content-Type that goes with a file name.
[[nodiscard]] const char* content_type_of(const std::filesystem::path& file);

}  // namespace update_server
