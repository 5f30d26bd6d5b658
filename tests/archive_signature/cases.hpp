// The archives of the archive-signature tests and what the hand-off must make of
// each, one table for both systems: the Linux test signs each row's archive at test
// time, and on Windows sign-test-archives.sh makes the same archives on the build
// machine from the list that list_test_archives.cpp prints of this table. Only the
// standard library here, so that the build machine's own compiler can build that list.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "support/handoff_lines.hpp"

namespace testsupport {

// Who signs the archive, with tools/sign-archive.sh.
enum class Signer {
  none,             // not signed at all
  publisher,        // the test builds' setup_publisher, from the trusted test CA
  publisher_ecdsa,  // the same name on an ECDSA key
  other_publisher,  // another name, from the same CA
  expired_since,    // the publisher's certificate, expired ten days ago
  below_tls_ca,     // the publisher's name from a CA for TLS servers only, the CA carried along
  untrusted_root,   // the publisher's name from a root nobody trusts, not carried along
  server_only,      // the publisher's name on a certificate for TLS servers only
  pinned,           // the key that the pinned build variant pins
  not_yet_valid,    // the publisher's certificate, valid only from tomorrow
  lifetime_expired_since,  // as expired_since, with the Lifetime Signing usage too
};

// The timestamp authority that stamps the signature. Every authority's clock runs 15
// days behind, while the certificate of Signer::expired_since was still valid, unless
// said otherwise.
enum class Stamp {
  none,
  trusted,        // ours, from the trusted test CA
  other_imprint,  // ours, over other data than the signature
  no_usage,       // a certificate without the time-stamping usage
  untrusted,      // an authority under a root nobody trusts
  issued_yesterday,  // from the trusted test CA, its certificate valid only from yesterday
  below_tls_ca,      // from a CA of the trusted root for TLS servers only, the CA carried in the token
  below_tls_ca_issued_yesterday,  // both at once: the authority an attacker can get
  ahead,             // ours, its clock five days ahead
  sha1_signature,    // ours, signing its token with a SHA-1 digest
  sha1_imprint,      // ours, its imprint a SHA-1 digest
  pinned_authority,  // the authority key that the pinned build variant pins
};

// What becomes of the archive after it was signed.
enum class Change {
  none,
  byte_changed,  // one byte of the stored library's data
  entry_added,   // an entry added by the ordinary zip tool, which keeps the archive comment
  cut_short,     // its last 100 bytes gone
  data_after,    // "tail" appended after the signature
  not_base64,    // the signature text's last line begins with '!'
};

// What the signature's signed attributes say of the release: nothing (the form of
// signatures made before they could), or version 2.1.0 for this system or the other.
enum class Release {
  unnamed,
  this_system,
  other_system,
};
inline const std::string signed_version = "2.1.0";

// What the archive holds: a setup program and a library beside it.
enum class Contents {
  publishers,  // the setup program signed by Signer::publisher
  pinned,      // the setup program signed by Signer::pinned, which the pinned variant requires
};

inline const std::string helper_data = "a library the setup program loads from its own folder";
inline const std::set<std::string> setup_and_helper = {"Quorvane_Setup.exe", "helper.dll"};

struct ArchiveCase {
  std::string name;
  std::string archive;  // its file name
  Signer signer;
  Stamp stamp = Stamp::none;
  Change change = Change::none;
  Contents contents = Contents::publishers;
  Release release = Release::unnamed;
  bool signed_in_2020 = false;  // signed with the clock at 2020-06-01 (its signing time then)
  std::string announced = {};   // the version the version record announced; empty: no record
  std::string refused = {};  // why, when the signature is required; empty: it passes
  // Without the requirement: the hand-off's lines when it stops before the setup
  // program (empty: it starts it), and what it extracted.
  std::vector<std::string> stopped_when_off = {};
  std::set<std::string> extracted_when_off = setup_and_helper;
};

// The certificate library's own words for a failure, which differ between the systems.
struct SystemTexts {
  std::string expired;         // the signer's certificate has expired
  std::string untrusted_root;  // the chain ends at a root nobody trusts
  std::string no_issuer;       // the chain ends below any root: the signer's root is nowhere
  std::string other_system;    // the refusal of a release for the other system
};

inline std::vector<std::string> refused_because(const std::string& why) {
  return {archive_found_somewhere, archive_signature_failed(why)};
}

// The rows of the build variants that require the signature or not, on both systems.
inline std::vector<ArchiveCase> archive_cases(const SystemTexts& texts) {
  const std::string altered = "the archive was altered after it was signed";
  return {
      {.name = "signed by the publisher", .archive = "good.zip", .signer = Signer::publisher},
      {.name = "signed by the publisher with an ECDSA key", .archive = "good-ecdsa.zip", .signer = Signer::publisher_ecdsa},
      {.name = "unsigned", .archive = "unsigned.zip", .signer = Signer::none, .refused = "the archive is not signed"},
      {.name = "a byte changed in an entry's data",
       .archive = "byte-changed.zip",
       .signer = Signer::publisher,
       .change = Change::byte_changed,
       .refused = altered,
       .stopped_when_off = {archive_found_somewhere, archive_opened, extraction_failed("Invalid checksum")}},
      {.name = "an entry added after signing",
       .archive = "entry-added.zip",
       .signer = Signer::publisher,
       .change = Change::entry_added,
       .refused = altered,
       .extracted_when_off = {"Quorvane_Setup.exe", "helper.dll", "planted.dll"}},
      {.name = "signed by another publisher",
       .archive = "other-publisher.zip",
       .signer = Signer::other_publisher,
       .refused = "signed by \"Other Publisher\", not by \"Quorvane Test Publisher\""},
      {.name = "the signature cut short",
       .archive = "cut-short.zip",
       .signer = Signer::publisher,
       .change = Change::cut_short,
       .refused = "the signature is damaged: the signature is cut short"},
      {.name = "bytes after the signature",
       .archive = "data-after.zip",
       .signer = Signer::publisher,
       .change = Change::data_after,
       .refused = "the signature is damaged: data follows the signature"},
      {.name = "a character of the signature text outside base64",
       .archive = "not-base64.zip",
       .signer = Signer::publisher,
       .change = Change::not_base64,
       .refused = "the signature is damaged: the signature is not base64 text in lines of 64 characters"},
      {.name = "expired since signing, timestamped while valid",
       .archive = "expired-since-stamped.zip",
       .signer = Signer::expired_since,
       .stamp = Stamp::trusted},
      {.name = "expired since signing, no timestamp",
       .archive = "expired-since.zip",
       .signer = Signer::expired_since,
       .refused = "the signer is not trusted: " + texts.expired},
      {.name = "a timestamp over another signature",
       .archive = "timestamp-other-imprint.zip",
       .signer = Signer::expired_since,
       .stamp = Stamp::other_imprint,
       .refused = "the timestamp is not trusted: it was made for another signature"},
      {.name = "a timestamp from an authority without the time-stamping usage",
       .archive = "timestamp-no-usage.zip",
       .signer = Signer::expired_since,
       .stamp = Stamp::no_usage,
       .refused = "the timestamp is not trusted: its authority's certificate does not allow time-stamping"},
      {.name = "a timestamp from an untrusted authority",
       .archive = "timestamp-untrusted.zip",
       .signer = Signer::expired_since,
       .stamp = Stamp::untrusted,
       .refused = "the timestamp is not trusted: " + texts.untrusted_root},
      {.name = "our name from a root nobody trusts",
       .archive = "untrusted-root.zip",
       .signer = Signer::untrusted_root,
       .refused = "the signer is not trusted: " + texts.no_issuer},
      {.name = "our name on a certificate not for code signing",
       .archive = "server-only.zip",
       .signer = Signer::server_only,
       .refused = "the signer is not trusted: the certificate does not allow code signing"},
      {.name = "code signing under a CA for TLS servers only",
       .archive = "below-tls-ca.zip",
       .signer = Signer::below_tls_ca,
       .refused = "the signer is not trusted: a CA certificate of its chain does not allow code signing"},
      {.name = "naming its release for this system",
       .archive = "release-this-system.zip",
       .signer = Signer::publisher,
       .release = Release::this_system},
      {.name = "naming the version the record announced",
       .archive = "release-announced.zip",
       .signer = Signer::publisher,
       .release = Release::this_system,
       .announced = signed_version},
      {.name = "another system's release",
       .archive = "release-other-system.zip",
       .signer = Signer::publisher,
       .release = Release::other_system,
       .refused = texts.other_system},
      {.name = "a version other than the record announced",
       .archive = "release-other-version.zip",
       .signer = Signer::publisher,
       .release = Release::this_system,
       .announced = "2.2.0",
       .refused = "this release is version \"2.1.0\", but the version record announced \"2.2.0\""},
      {.name = "a signature naming no release, the record read",
       .archive = "release-unnamed-announced.zip",
       .signer = Signer::publisher,
       .announced = "2.2.0"},
  };
}

// The rows of the variant whose oldest release is 2021-01-01T00:00:00Z.
inline std::vector<ArchiveCase> oldest_release_cases() {
  return {
      {.name = "signed now", .archive = "floor-now.zip", .signer = Signer::publisher, .release = Release::this_system},
      {.name = "signed before the oldest release",
       .archive = "floor-2020.zip",
       .signer = Signer::publisher,
       .release = Release::this_system,
       .signed_in_2020 = true,
       .refused = "this release was signed at 2020-06-01T00:00:00Z, before 2021-01-01T00:00:00Z, the oldest release "
                  "this updater takes"},
      // The timestamp's time counts where there is one, not the signing time.
      {.name = "signing time before, timestamp after the oldest release",
       .archive = "floor-2020-stamped.zip",
       .signer = Signer::expired_since,
       .stamp = Stamp::trusted,
       .release = Release::this_system,
       .signed_in_2020 = true},
      {.name = "a signature naming no release",
       .archive = "floor-unnamed.zip",
       .signer = Signer::publisher,
       .refused = "the signature does not name its release, and this updater takes none signed before "
                  "2021-01-01T00:00:00Z"},
  };
}

// The rows of the variant that pins a publisher key: the setup program inside passes
// the same pin, so that only the archive's signer decides.
inline std::vector<ArchiveCase> pinned_key_cases() {
  return {
      {.name = "the pinned key", .archive = "pinned.zip", .signer = Signer::pinned, .contents = Contents::pinned},
      {.name = "the publisher's name with a key outside the pin",
       .archive = "outside-pin.zip",
       .signer = Signer::publisher,
       .contents = Contents::pinned,
       .refused = "the signer is not trusted: no certificate of its chain has a pinned publisher key"},
      {.name = "a timestamp from the pinned authority",
       .archive = "pinned-authority.zip",
       .signer = Signer::pinned,
       .stamp = Stamp::pinned_authority,
       .contents = Contents::pinned},
      {.name = "a timestamp from an authority outside the pin",
       .archive = "authority-outside-pin.zip",
       .signer = Signer::pinned,
       .stamp = Stamp::trusted,
       .contents = Contents::pinned,
       .refused = "the timestamp is not trusted: no certificate of its authority's chain has a pinned authority key"},
  };
}

}  // namespace testsupport
