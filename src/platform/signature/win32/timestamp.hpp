// The RFC 3161 timestamp token a signature may carry (in the CMS attribute
// id-aa-timeStampToken of the archive signature, or in Authenticode's own RFC 3161
// attribute of a program), checked with the system's own cryptography. It counts
// only when its own signature verifies with a SHA-256 or stronger digest, its
// imprint (SHA-256 or stronger) is the digest of this very signature value, and its
// authority passes check_authority_chain (timestamp_rules.hpp), chained for
// time-stamping to the system's roots now, and valid at the token's time too
// whenever that time is used.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/signature/code_signature.hpp"  // SignatureProblem
#include "platform/result.hpp"

namespace platform::win32 {

// The time at which `signer`'s chain is to be judged (judgement_time): the time the
// DER `token` over `signature_value` vouches for, or nothing (now). A token that does
// not count refuses the signature, even when the judgement would not have moved.
[[nodiscard]] Result<std::optional<FILETIME>, SignatureProblem> judgement_time_of(
    const std::vector<BYTE>& token, const std::vector<BYTE>& signature_value, PCCERT_CONTEXT signer,
    std::span<const std::string_view> authority_keys);

}  // namespace platform::win32
