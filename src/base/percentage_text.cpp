#include "base/percentage_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace quorvane::base {

std::string percentage_text(float percentage) {
  if (std::isnan(percentage)) return "NaN";
  if (std::isinf(percentage)) return percentage > 0 ? "inf" : "-inf";
  // to_chars, not printf: the decimal point must not follow the user's locale.
  // A float's exact expansion can run to 39 digits before the point.
  std::array<char, 64> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), percentage, std::chars_format::fixed, 1);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace quorvane::base
