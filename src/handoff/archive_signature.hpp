// The archive's own signature, checked before anything in it is extracted, so that
// no file beside the setup program (a library it loads, a data file it trusts) goes
// unverified.
//
// It lives in the archive comment, so the archive stays a ZIP file that every tool
// reads: a detached CMS signature (DER, SHA-256) over every byte in front of the
// comment, written as base64 text behind a marker line:
//
//   "QUORVANE-SIGNATURE-V1\n" + base64 of the signature in lines of 64 characters,
//   each ended by "\n" (the last one may be shorter)
//
// The comment must end the file. The end record is found as the archive reader finds
// it (the last one within reach of the longest comment), so the directory that is
// extracted is the one that was signed; base64 text can hold no end-record signature.
//
// Its signed attributes name the release (its version and system) and the time it was
// signed. After the signature has verified, a release of another system is refused,
// one whose version is not the one the version record announced, and one signed
// before the build's oldest release (QUORVANE_OLDEST_RELEASE), by its timestamp where
// it has one and by its signing time otherwise: a compromised origin could otherwise
// serve any older release the publisher ever signed. A signature that names no
// release (made before it could) is judged as before, unless the build has an oldest
// release, which such a signature cannot show it meets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/signature/code_signature.hpp"
#include "platform/result.hpp"
#include "platform/shared_file.hpp"

namespace quorvane::handoff {

struct ReleaseRules {
  std::string_view system;                       // the system this updater is built for
  std::optional<std::string> announced_version;  // the version record's, when one was read
  std::optional<std::int64_t> oldest;            // Unix seconds; none: no oldest release
  std::string_view oldest_text;                  // the same as the build setting spells it
};

// This build's system and oldest release, with the version the record announced.
[[nodiscard]] ReleaseRules this_builds_release_rules(std::optional<std::string> announced_version = std::nullopt);

// Succeeds when the archive carries the publisher's valid signature of a release the
// rules admit; otherwise fails with why not (archive_signature_text words it).
[[nodiscard]] platform::Result<void, platform::SignatureProblem> verify_archive_signature(
    const platform::SharedFile& archive, const platform::Publisher& publisher,
    const ReleaseRules& rules = this_builds_release_rules());

}  // namespace quorvane::handoff
