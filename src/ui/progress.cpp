#include "ui/progress.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/percentage_text.hpp"
#include "ui/screen_texts.hpp"

namespace quorvane::ui {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == y;
         });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal grammar and, for a number too large or too small for
// from_chars to hold, says which: the power of ten of its first significant digit.
struct DecimalShape {
  bool valid = false;
  long long magnitude = 0;  // meaningful only when a non-zero digit is present
};

DecimalShape decimal_shape(std::string_view s) {
  std::size_t i = 0;
  long long digits_before_point = 0, leading_fraction_zeros = 0;
  bool any_digit = false, non_zero = false, seen_point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.') {
      if (seen_point) return {};
      seen_point = true;
    } else if (is_digit(c)) {
      any_digit = true;
      if (c != '0') non_zero = true;
      if (!seen_point && non_zero) ++digits_before_point;
      if (seen_point && !non_zero) ++leading_fraction_zeros;
    } else {
      break;
    }
  }
  if (!any_digit) return {};
  long long exponent = 0;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return {};
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return {};
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return {};
      exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);  // saturates far beyond any float
    }
    if (negative) exponent = -exponent;
  }
  const long long first_digit_power = digits_before_point > 0 ? digits_before_point - 1 : -(leading_fraction_zeros + 1);
  return {true, first_digit_power + exponent};
}

}  // namespace

float read_progress_number(std::string_view text) {
  bool negative = false;
  std::string_view s = text;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  const float sign = negative ? -1.0f : 1.0f;
  if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity"))
    return sign * std::numeric_limits<float>::infinity();
  if (equals_ignoring_case(s, "nan")) return std::numeric_limits<float>::quiet_NaN();

  const DecimalShape shape = decimal_shape(s);
  if (!shape.valid) return 0.0f;
  float value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range)
    value = shape.magnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  else if (error != std::errc{} || end != s.data() + s.size())
    return 0.0f;
  return sign * value;
}

float progress_bar_value(float progress_number) {
  if (std::isnan(progress_number)) return progress_number;
  return std::clamp(progress_number, 0.0f, 100.0f);
}

std::string percentage_line(float progress_number) {
  return base::percentage_text(progress_number) + std::string(texts::percentage_after);
}

}  // namespace quorvane::ui
