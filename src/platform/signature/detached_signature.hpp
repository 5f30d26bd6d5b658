// Checking a detached CMS signature (DER) over the first bytes of an open file: the
// signature must match exactly those bytes, come from one signer whose certificate
// chains to a root the system trusts and allows code signing, and that signer must
// be the expected publisher, with one of the pinned keys in its chain when any are
// given. The bytes are read through the caller's handle, so what was checked is what
// the caller goes on to read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/signature/code_signature.hpp"  // Publisher, SignatureProblem
#include "platform/signature/signed_release.hpp"
#include "platform/result.hpp"
#include "platform/shared_file.hpp"

namespace platform {

// Succeeds when `signature` is the publisher's valid signature over the file's first
// `signed_length` bytes, with what its signed attributes say of the release. Release
// attributes that are not each there once with one UTF-8 text, both or neither, make
// the signature damaged (text_release_malformed).
[[nodiscard]] Result<SignedRelease, SignatureProblem> verify_detached_signature(const SharedFile& file,
                                                                       std::uint64_t signed_length,
                                                                       std::span<const unsigned char> signature,
                                                                       const Publisher& publisher);

}  // namespace platform
