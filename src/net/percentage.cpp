#include "net/percentage.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace quorvane::net {

float download_percentage(std::uint64_t received, std::uint64_t total) {
  // The screen reads the text back as a 32-bit float; computing in float, in this
  // order, is what makes 49,999,999 of 50,000,000 bytes already show 100.0.
  const float received_f = static_cast<float>(received);
  const float total_f = static_cast<float>(total);
  const float quotient = received_f / total_f;
  return quotient * 100.0f;
}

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

}  // namespace quorvane::net
