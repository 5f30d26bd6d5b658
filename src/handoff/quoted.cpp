#include "handoff/quoted.hpp"

namespace quorvane::handoff {

std::string quoted_text(std::string_view text) { return "\"" + std::string(text) + "\""; }
std::string quoted_path(const std::filesystem::path& path) { return quoted_text(path.string()); }

}  // namespace quorvane::handoff
