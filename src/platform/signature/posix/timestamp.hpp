// The timestamp a signature may carry, so that a release outlives its signing
// certificate: an RFC 3161 token in the signer's unsigned attribute
// id-aa-timeStampToken, whose message imprint is the digest of the signer's
// signature value (the standard CMS form). A token counts only when it verifies
// itself with a SHA-256 or stronger digest, its imprint is that of this very
// signature, and its authority passes check_authority_chain (timestamp_rules.hpp):
// chained to a root of the system's trust store now, and valid at the token's time
// too whenever that time is used.
#pragma once

#include <ctime>
#include <optional>
#include <span>
#include <string_view>

#include <openssl/cms.h>
#include <openssl/x509.h>

#include "platform/signature/code_signature.hpp"
#include "platform/result.hpp"

namespace platform::posix {

// The time at which `signer`'s chain is to be judged (judgement_time): the time the
// signer's token vouches for, or nothing (now). A token that does not count refuses
// the signature, even when the judgement would not have moved. The signature's form
// (at most one token, nothing else unsigned) is checked before.
[[nodiscard]] Result<std::optional<std::time_t>, SignatureProblem> judgement_time_of(
    CMS_SignerInfo* signer_info, X509* signer, std::span<const std::string_view> authority_keys);

}  // namespace platform::posix
