// The version check: asks the update server for the latest published version.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::net {

// Blocks until the exchange ends (run it on the executor). Always gives a text:
// the published version, "Server Error" or "Error parsing JSON".
[[nodiscard]] std::string fetch_latest_version();

// The same check against the given origin (scheme, host and port, no trailing slash).
[[nodiscard]] std::string fetch_latest_version_from(std::string_view origin);

}  // namespace quorvane::net
