#include "base/percentage_text.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quorvane::base {
namespace {

// The decimal digits of a whole number of up to 160 bits, given as 32-bit limbs from
// the lowest up.
std::string decimal_digits(std::array<std::uint32_t, 5> limbs) {
  std::string reversed;
  for (bool zero = false; !zero;) {
    // One division by 10^9 over all the limbs gives the lowest nine digits.
    std::uint64_t remainder = 0;
    zero = true;
    for (std::size_t i = limbs.size(); i-- > 0;) {
      const std::uint64_t current = (remainder << 32) | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(current / 1'000'000'000);
      remainder = current % 1'000'000'000;
      if (limbs[i] != 0) zero = false;
    }
    for (int d = 0; d < 9; ++d, remainder /= 10) reversed.push_back(static_cast<char>('0' + remainder % 10));
  }
  while (reversed.size() > 1 && reversed.back() == '0') reversed.pop_back();
  return {reversed.rbegin(), reversed.rend()};
}

}  // namespace

// Worked out from the float's exact binary value rather than through printf (whose
// decimal point follows the user's locale) or std::to_chars (whose floating-point
// tables would be most of the Windows program's C++ library): tenths are the value
// times ten, rounded to the nearest, ties to even, as printf's "%.1f" rounds.
std::string percentage_text(float percentage) {
  if (std::isnan(percentage)) return "NaN";
  if (std::isinf(percentage)) return percentage > 0 ? "inf" : "-inf";
  std::uint32_t bits = 0;
  std::memcpy(&bits, &percentage, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  // The value is significand * 2^exponent; times ten it is below 2^28 * 2^exponent.
  const std::uint64_t tens = 10 * static_cast<std::uint64_t>(biased == 0 ? fraction : fraction | 0x800000);
  const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;

  std::string tenths;
  if (exponent >= 0) {
    // A whole number of up to 28 + 104 bits: exact, nothing to round.
    std::array<std::uint32_t, 5> limbs{};
    const int limb = exponent / 32, shift = exponent % 32;
    const std::uint64_t shifted = tens << shift;  // below 2^60: two limbs
    limbs[limb] = static_cast<std::uint32_t>(shifted);
    limbs[limb + 1] = static_cast<std::uint32_t>(shifted >> 32);
    tenths = decimal_digits(limbs);
  } else {
    const int drop = -exponent;
    std::uint64_t whole = 0;
    // Past 40 bits dropped, the value times ten is under a half: it rounds to 0.
    if (drop < 40) {
      whole = tens >> drop;
      const std::uint64_t rest = tens & ((std::uint64_t{1} << drop) - 1);
      const std::uint64_t half = std::uint64_t{1} << (drop - 1);
      if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    }
    tenths = std::to_string(whole);
  }
  if (tenths.size() < 2) tenths.insert(0, 2 - tenths.size(), '0');
  tenths.insert(tenths.size() - 1, 1, '.');
  if (negative) tenths.insert(0, 1, '-');
  return tenths;
}

}  // namespace quorvane::base
