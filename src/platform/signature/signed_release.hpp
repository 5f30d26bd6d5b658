// What an archive signature's signed attributes say of the release it signs: its
// version text and the system it is for, in two attributes of the updater's own
// (UTF8String values, under the UUID arc below, which needs no registration), and
// when it was made (the timestamp's time, and the standard signing-time attribute).
// Signed attributes are covered by the publisher's key: nobody can move a signed
// release to another version or system, or date it later, without the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// 2.25.<UUID 642c33cb-2a8f-4671-8723-8335c7050b1a>, X.667.
inline constexpr const char* oid_release_version = "2.25.133152311139645475801463237814826371866.1";
inline constexpr const char* oid_release_system = "2.25.133152311139645475801463237814826371866.2";

// The same as DER (tag, length, arcs), for a reader that compares the bytes: the
// system's own decoders cannot be relied on for arcs wider than 32 bits.
inline constexpr unsigned char der_release_version[] = {0x06, 0x15, 0x69, 0x81, 0xc8, 0xac, 0x99, 0xf2, 0xe5, 0xa8,
                                                        0xfa, 0x99, 0xe3, 0x87, 0x91, 0xe0, 0xe6, 0xdc, 0xb8, 0x94,
                                                        0x96, 0x1a, 0x01};
inline constexpr unsigned char der_release_system[] = {0x06, 0x15, 0x69, 0x81, 0xc8, 0xac, 0x99, 0xf2, 0xe5, 0xa8,
                                                       0xfa, 0x99, 0xe3, 0x87, 0x91, 0xe0, 0xe6, 0xdc, 0xb8, 0x94,
                                                       0x96, 0x1a, 0x02};
// pkcs-9 signingTime, 1.2.840.113549.1.9.5.
inline constexpr unsigned char der_signing_time[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x05};

// The systems a release is signed for, as the attribute spells them.
inline constexpr std::string_view release_system_windows_x64 = "windows-x64";
inline constexpr std::string_view release_system_linux_x86_64 = "linux-x86-64";

// The spelling of the system this program is built for.
[[nodiscard]] std::string_view this_release_system();

struct ReleaseName {
  std::string version;
  std::string system;
};

struct SignedRelease {
  std::optional<ReleaseName> release;        // none in a signature made without them
  std::optional<std::int64_t> timestamp;     // Unix seconds: the timestamp's time
  std::optional<std::int64_t> signing_time;  // Unix seconds: the signed signing time
};

// The two attributes' faults, worded alike on both systems.
inline constexpr const char* text_release_malformed = "its release attributes are malformed";

// Unix seconds of a UTC calendar time (proleptic Gregorian).
[[nodiscard]] constexpr std::int64_t unix_seconds(std::int64_t year, unsigned month, unsigned day, unsigned hour,
                                                  unsigned minute, unsigned second) {
  // Days from 1970-01-01 by the civil-from-days rule, years starting in March.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const std::int64_t days = era * 146097 + day_of_era - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The time of a DER UTCTime (YYMMDDHHMMSSZ) or GeneralizedTime (YYYYMMDDHHMMSS[.f]Z)
// content, as CMS writes them; nothing when it is neither.
[[nodiscard]] std::optional<std::int64_t> der_time_seconds(bool generalized, std::string_view text);

}  // namespace platform
