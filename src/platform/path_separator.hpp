// How this system splits a path into its components.
#pragma once

namespace platform {

// Whether this system reads `c` as a separator between the components of a path:
// "/" alone on POSIX, where "\" is an ordinary character of a file name; "/" and
// "\" both on Windows.
[[nodiscard]] bool is_path_separator(char c) noexcept;

}  // namespace platform
