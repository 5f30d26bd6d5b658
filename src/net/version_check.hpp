// The version check: asks the update server for the latest published version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/failure_cause.hpp"
#include "net/version_record.hpp"

namespace quorvane::net {

// What the check found: the text for the version line, and the record itself when one
// was read (so that what the window shows can be held against what is downloaded).
struct VersionCheck {
  std::string text;
  std::optional<VersionRecord> record;
  std::optional<FailureCause> cause;  // when the text is an error text: why
};

// Blocks until the exchange ends (run it on the executor). Always gives a text:
// the published version, "Server Error" or "Error parsing JSON".
[[nodiscard]] std::string fetch_latest_version();

// The same check against the given origin (scheme, host and port, no trailing slash).
[[nodiscard]] std::string fetch_latest_version_from(std::string_view origin);

// Each also tells, when its text is an error text, why.
[[nodiscard]] std::string fetch_latest_version(std::optional<FailureCause>& cause);
[[nodiscard]] std::string fetch_latest_version_from(std::string_view origin, std::optional<FailureCause>& cause);

// The check with the record it read and the cause of a failure, against the build's
// origin or the given one.
[[nodiscard]] VersionCheck check_latest_version();
[[nodiscard]] VersionCheck check_latest_version_from(std::string_view origin);

}  // namespace quorvane::net
