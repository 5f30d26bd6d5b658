#include "ui/local_year.hpp"

#include "platform/local_time.hpp"

namespace quorvane::ui {

std::optional<std::int32_t> local_year_at(std::time_t moment) {
  const std::optional<std::tm> local = platform::local_time(moment);
  if (!local) return std::nullopt;
  return static_cast<std::int32_t>(local->tm_year) + 1900;
}

std::optional<std::int32_t> current_local_year() {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return std::nullopt;
  return local_year_at(now);
}

}  // namespace quorvane::ui
