// Quoted form of a text or path in log lines: between double quotes, escaped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane::handoff {

// Backslash and double quote escaped, \t \r \n \0, other non-printable characters
// as \u{hex}; bytes that form no UTF-8 character also as \u{hex}.
[[nodiscard]] std::string quoted_text(std::string_view text);
[[nodiscard]] std::string quoted_path(const std::filesystem::path& path);

}  // namespace quorvane::handoff
