// Making folders by path: the folder that an extraction is given, when it is missing.
// Below it, everything goes through OpenFolder.
#pragma once

#include <filesystem>

#include "platform/error_text.hpp"
#include "platform/result.hpp"

namespace platform {

// One folder; its parent must exist. Closed to other writers whatever the umask.
[[nodiscard]] Result<void> make_folder(const std::filesystem::path& path);
// The folder together with every missing parent. A folder that exists already is
// fine; anything else in the way is an error.
[[nodiscard]] Result<void> create_folder_all(const std::filesystem::path& path);
// Whether the error says that the path, or a folder on the way to it, does not exist.
[[nodiscard]] bool is_not_found(SystemError error);
// Whether a folder (or a link to one) is at the path.
[[nodiscard]] bool is_folder(const std::filesystem::path& path);

}  // namespace platform
