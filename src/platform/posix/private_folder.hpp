// A folder of the user's own inside a folder that every user can write to (/tmp).
#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "platform/result.hpp"

namespace platform::posix {

// `parent`/`name`, created with mode 0700 when missing. Refused unless it is a real
// folder, not a link, owned by `owner` and closed to group and others: anything else
// may have been planted by another user (EEXIST then: the name is taken).
[[nodiscard]] Result<std::filesystem::path> private_folder(const std::filesystem::path& parent, std::string_view name,
                                                           uid_t owner);

// A new folder `parent`/`prefix`XXXXXX with mode 0700.
[[nodiscard]] Result<std::filesystem::path> fresh_private_folder(const std::filesystem::path& parent,
                                                                 std::string_view prefix);

}  // namespace platform::posix
