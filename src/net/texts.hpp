// Every text the update server client hands to the user, in one place.
#pragma once

#include <string_view>

namespace quorvane::net {

// Version line when the update server could not be asked (no response at all).
inline constexpr std::string_view server_error_text = "Server Error";
// Version line when the answer was not a readable version record.
inline constexpr std::string_view version_record_error_text = "Error parsing JSON";

}  // namespace quorvane::net
