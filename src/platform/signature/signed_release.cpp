/*
 * Reads the text of a DER time by fixed digit positions, checks the range of each field and turns
 * the result into Unix seconds.
 */
#include "platform/signature/signed_release.hpp"

namespace platform {

std::optional<std::int64_t> der_time_seconds(bool generalized, std::string_view text) {
  const std::size_t year_digits = generalized ? 4 : 2;
  // The shortest forms are 13 characters (UTCTime) and 15 (GeneralizedTime); this bound keeps the
  // digit reads below inside the text.
  if (text.size() < year_digits + 11 || text.back() != 'Z') return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<unsigned> {
    unsigned value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
  };
  const auto year = number(0, year_digits);
  const std::size_t at = year_digits;
  const auto month = number(at, 2), day = number(at + 2, 2), hour = number(at + 4, 2), minute = number(at + 6, 2),
             second = number(at + 8, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Second 60 admits a leap second, which counts as the first second of the next minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  // `rest` is the index just after the seconds: 14 in 20240131120000.5Z, where the dot stands;
  // without a fraction the Z must be there and end the text.
  const std::size_t rest = at + 10;
  // A fraction of a second is allowed in a GeneralizedTime only, and does not count.
  if (text.size() != rest + 1 && !(generalized && text[rest] == '.')) return std::nullopt;
  // UTCTime: 50 to 99 are 1950 to 1999 (RFC 5280).
  const std::int64_t full_year = generalized ? *year : (*year >= 50 ? 1900 + *year : 2000 + *year);
  return unix_seconds(full_year, *month, *day, *hour, *minute, *second);
}

}  // namespace platform
