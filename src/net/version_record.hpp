// Reading the update server's version record, {"latest_version": "<text>"}, from raw bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::net {

// The version text, unchanged, or nothing when the bytes are not a version record:
// strict UTF-8 JSON with no byte-order mark, whose top-level value is either an
// object holding the member "latest_version" exactly once with a string value (all
// other members skipped but still well-formed), or an array of exactly one string.
// Only whitespace may follow the value.
[[nodiscard]] std::optional<std::string> read_version_record(std::string_view bytes);

}  // namespace quorvane::net
