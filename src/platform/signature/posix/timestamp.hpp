// The timestamp a signature may carry, so that a release outlives its signing
// certificate: an RFC 3161 token in the signer's unsigned attribute
// id-aa-timeStampToken, whose message imprint is the digest of the signer's
// signature value (the standard CMS form). A token counts only when it verifies
// itself, its authority's certificate chains to a root of the system's trust store
// now and carries the critical time-stamping extended key usage, and its imprint is
// that of this very signature; the signer's chain is then judged at the token's time.
#pragma once

#include <ctime>
#include <optional>

#include <openssl/cms.h>

#include "platform/signature/code_signature.hpp"
#include "platform/result.hpp"

namespace platform::posix {

// The time the signer's token vouches for; nothing when it carries no token. The
// signature's form (at most one token, nothing else unsigned) is checked before.
[[nodiscard]] Result<std::optional<std::time_t>, SignatureProblem> timestamp_time(CMS_SignerInfo* signer_info);

}  // namespace platform::posix
