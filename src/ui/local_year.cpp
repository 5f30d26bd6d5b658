#include "ui/local_year.hpp"

namespace quorvane::ui {

std::optional<std::int32_t> local_year_at(std::time_t moment) {
  // tzset so a zone changed since start-up is honoured; localtime_r alone need not reread it.
  tzset();
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
  return static_cast<std::int32_t>(local.tm_year) + 1900;
}

std::optional<std::int32_t> current_local_year() {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return std::nullopt;
  return local_year_at(now);
}

}  // namespace quorvane::ui
