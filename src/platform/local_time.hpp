// The calendar fields of a moment in the local time zone.
#pragma once

#include <ctime>
#include <optional>

namespace platform {

// `moment` in the local zone (the TZ variable or the system's zone, with its
// daylight-saving rules), read afresh on each call so that a zone changed since
// start-up is honoured. Empty when the zone's rules cannot place the moment.
[[nodiscard]] std::optional<std::tm> local_time(std::time_t moment);

}  // namespace platform
