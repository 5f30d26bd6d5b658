#include "platform/local_time.hpp"

namespace platform {

std::optional<std::tm> local_time(std::time_t moment) {
  // localtime_r, unlike localtime, need not reread the zone: tzset does.
  tzset();
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
  return local;
}

}  // namespace platform
