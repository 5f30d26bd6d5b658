// The version check: asks the update server for the latest published version.
#pragma once

#include <string>

namespace quorvane::net {

// Blocks until the exchange ends (run it on the executor). Always gives a text:
// the published version, "Server Error" or "Error parsing JSON".
[[nodiscard]] std::string fetch_latest_version();

}  // namespace quorvane::net
