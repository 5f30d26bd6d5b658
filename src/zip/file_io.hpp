// Making the folder that Archive::extract_all is given when it is missing; below it,
// everything goes through platform::OpenFolder. One implementation per platform.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/error_text.hpp"

namespace quorvane::zip {

// One folder; its parent must exist.
[[nodiscard]] std::optional<platform::SystemError> make_folder(const std::filesystem::path& path);
// Whether the error says that the path, or a folder on the way to it, does not exist.
[[nodiscard]] bool is_not_found(platform::SystemError error);
[[nodiscard]] bool is_folder(const std::filesystem::path& path);

}  // namespace quorvane::zip
