#include "net/percentage.hpp"

namespace quorvane::net {

float download_percentage(std::uint64_t received, std::uint64_t total) {
  // The screen reads the text back as a 32-bit float; computing in float, in this
  // order, is what makes 49,999,999 of 50,000,000 bytes already show 100.0.
  const float received_f = static_cast<float>(received);
  const float total_f = static_cast<float>(total);
  const float quotient = received_f / total_f;
  return quotient * 100.0f;
}

}  // namespace quorvane::net
