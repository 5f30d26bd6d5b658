#include "platform/path_separator.hpp"

namespace platform {

bool is_path_separator(char c) noexcept { return c == '/'; }

}  // namespace platform
