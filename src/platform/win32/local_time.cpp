#include "platform/local_time.hpp"

namespace platform {

std::optional<std::tm> local_time(std::time_t moment) {
  // localtime_s, unlike localtime, need not reread the zone: _tzset does.
  _tzset();
  std::tm local{};
  if (localtime_s(&local, &moment) != 0) return std::nullopt;
  return local;
}

}  // namespace platform
