// One table of timestamp cases for every check that reads a token: the Linux
// program and archive checks, and the Windows ones under Wine. The attacker holds a
// publisher key whose certificate expired ten days ago and can have some authority
// sign a token with any time; each row is one way they would try, or the honest
// release that must keep working. Only the standard library here, so that the build
// machine's own compiler can build the Windows list (list_test_archives.cpp).
#pragma once

#include <string>
#include <vector>

#include "archive_signature/cases.hpp"

namespace testsupport {

// Which authority keys the check is given: none, the honest authority's
// (Stamp::trusted), or a key no authority of the table has.
enum class AuthorityPins { none, trusted, another };

struct TimestampCase {
  std::string name;
  std::string file;  // the stem of its program's or archive's file name
  Signer signer;
  Stamp stamp;
  AuthorityPins pins = AuthorityPins::none;
  // Why it is refused, after the failure's prefix; empty: it passes.
  std::string refused = {};
  bool timestamp_refused = true;  // refused as "the timestamp is not trusted", else as "the signer is not trusted"
};

// The chain engine's words for a signer judged outside its validity period.
struct ValidityTexts {
  std::string expired;
  std::string not_yet_valid;
};

inline std::vector<TimestampCase> timestamp_cases(const ValidityTexts& texts) {
  return {
      {.name = "an honest token, made while the certificate was valid by an authority valid then",
       .file = "token-honest", .signer = Signer::expired_since, .stamp = Stamp::trusted},
      {.name = "an authority whose certificate was issued after the time it claims",
       .file = "token-issued-yesterday", .signer = Signer::expired_since, .stamp = Stamp::issued_yesterday,
       .refused = "its authority's chain was not valid at the time it vouches for"},
      {.name = "an authority under a CA for TLS servers only",
       .file = "token-below-tls-ca", .signer = Signer::expired_since, .stamp = Stamp::below_tls_ca,
       .refused = "a CA certificate of its authority's chain does not allow time-stamping"},
      {.name = "the leaked key's attack: an authority issued yesterday under a CA for TLS servers only",
       .file = "token-attack", .signer = Signer::expired_since, .stamp = Stamp::below_tls_ca_issued_yesterday,
       .refused = "a CA certificate of its authority's chain does not allow time-stamping"},
      {.name = "a token time in the future, the certificate not valid yet",
       .file = "token-ahead", .signer = Signer::not_yet_valid, .stamp = Stamp::ahead,
       .refused = texts.not_yet_valid, .timestamp_refused = false},
      {.name = "a token signed with SHA-1",
       .file = "token-sha1-signature", .signer = Signer::expired_since, .stamp = Stamp::sha1_signature,
       .refused = "its own signature's digest is not SHA-256 or stronger"},
      {.name = "a token over a SHA-1 imprint",
       .file = "token-sha1-imprint", .signer = Signer::expired_since, .stamp = Stamp::sha1_imprint,
       .refused = "its message imprint's digest is not SHA-256 or stronger"},
      {.name = "Lifetime Signing, an honest token made while the certificate was valid",
       .file = "token-lifetime-signing", .signer = Signer::lifetime_expired_since, .stamp = Stamp::trusted,
       .refused = texts.expired, .timestamp_refused = false},
      {.name = "the honest authority pinned",
       .file = "token-honest", .signer = Signer::expired_since, .stamp = Stamp::trusted,
       .pins = AuthorityPins::trusted},
      {.name = "another authority pinned",
       .file = "token-honest", .signer = Signer::expired_since, .stamp = Stamp::trusted,
       .pins = AuthorityPins::another,
       .refused = "no certificate of its authority's chain has a pinned authority key"},
  };
}

// The rows that need no authority pin, as rows of the archive table: the archive's
// signature stamped, the setup program inside the publisher's, stamped or not.
inline std::vector<ArchiveCase> timestamp_archive_cases(const ValidityTexts& texts) {
  std::vector<ArchiveCase> cases;
  for (const TimestampCase& c : timestamp_cases(texts)) {
    if (c.pins != AuthorityPins::none) continue;
    const std::string prefix = c.timestamp_refused ? "the timestamp is not trusted: " : "the signer is not trusted: ";
    cases.push_back({.name = c.name,
                     .archive = c.file + ".zip",
                     .signer = c.signer,
                     .stamp = c.stamp,
                     .refused = c.refused.empty() ? std::string() : prefix + c.refused});
  }
  return cases;
}

}  // namespace testsupport
