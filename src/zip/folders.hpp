// Making a folder together with every missing parent.
#pragma once

#include <filesystem>
#include <optional>

#include "zip/file_io.hpp"

namespace quorvane::zip {

// A folder that exists already is fine; anything else in the way is an error.
[[nodiscard]] std::optional<platform::SystemError> create_folder_all(const std::filesystem::path& path);

}  // namespace quorvane::zip
