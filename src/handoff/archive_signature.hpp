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
#pragma once

#include "platform/signature/code_signature.hpp"
#include "platform/result.hpp"
#include "platform/shared_file.hpp"

namespace quorvane::handoff {

// Succeeds when the archive carries the publisher's valid signature; otherwise fails
// with why not (archive_signature_text words it).
[[nodiscard]] platform::Result<void, platform::SignatureProblem> verify_archive_signature(
    const platform::SharedFile& archive, const platform::Publisher& publisher);

}  // namespace quorvane::handoff
