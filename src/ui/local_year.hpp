// The calendar year of the local date, as the first module line shows it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace quorvane::ui {

// The year of `moment` in the local time zone (the TZ variable or the system's
// zone, with its daylight-saving rules). Empty when the zone's rules cannot
// place the moment.
[[nodiscard]] std::optional<std::int32_t> local_year_at(std::time_t moment);

// The year of the current local date; empty when the clock cannot be read.
[[nodiscard]] std::optional<std::int32_t> current_local_year();

}  // namespace quorvane::ui
