// The progress number reader on arbitrary text: never crashes, agrees with the C
// library wherever the text is in the accepted notation, and the bar value and
// the percentage line stay in their forms.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ui/progress.hpp"

namespace {

// The accepted notation: [+-] (digits [. digits] | . digits | digits .) [(e|E) [+-] digits], or inf/infinity/nan.
bool in_notation(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string rest(s.substr(i));
  for (auto& c : rest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (rest == "inf" || rest == "infinity" || rest == "nan") return true;
  std::size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const float number = quorvane::ui::read_progress_number(text);
  if (in_notation(text) && text.find('\0') == std::string::npos) {
    const float expected = std::strtof(text.c_str(), nullptr);
    const bool same = std::isnan(expected) ? std::isnan(number) : number == expected;
    if (!same) std::abort();
  } else if (number != 0.0f || std::signbit(number)) {
    std::abort();
  }
  const float bar = quorvane::ui::progress_bar_value(number);
  if (!std::isnan(bar) && (bar < 0.0f || bar > 100.0f)) std::abort();
  if (std::isnan(bar) != std::isnan(number)) std::abort();
  const std::string line = quorvane::ui::percentage_line(number);
  if (line.size() < 10 || line.compare(line.size() - 10, 10, "% Complete") != 0) std::abort();
  return 0;
}
