// The version check: asks the update server for the latest published version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/failure_cause.hpp"

namespace quorvane::net {

// Blocks until the exchange ends (run it on the executor). Always gives a text:
// the published version, "Server Error" or "Error parsing JSON".
[[nodiscard]] std::string fetch_latest_version();

// The same check against the given origin (scheme, host and port, no trailing slash).
[[nodiscard]] std::string fetch_latest_version_from(std::string_view origin);

// Each also tells, when its text is an error text, why.
[[nodiscard]] std::string fetch_latest_version(std::optional<FailureCause>& cause);
[[nodiscard]] std::string fetch_latest_version_from(std::string_view origin, std::optional<FailureCause>& cause);

}  // namespace quorvane::net
