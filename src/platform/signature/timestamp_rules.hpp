// The rules a timestamp's authority must meet, and when a timestamp may move the
// judgement of the signer's chain, the same on both systems. Each system reads the
// facts out of its own certificate objects; the decisions are made here once.
//
// The attacker these rules are for holds a publisher key whose certificate has
// expired (a key leaks, a laptop is lost) and can have some authority the system
// trusts sign any time they like. A token therefore counts only for a time its
// authority could have vouched for: the authority's chain valid then, every CA above
// it issued for time-stamping, and never a time later than now.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/signature/certificate_facts.hpp"
#include "platform/signature/code_signature.hpp"  // SignatureProblem
#include "platform/result.hpp"

namespace platform {

inline constexpr std::string_view oid_time_stamping = "1.3.6.1.5.5.7.3.8";
inline constexpr std::string_view oid_any_extended_key_usage = "2.5.29.37.0";
// Microsoft's Lifetime Signing: a signature by such a certificate is valid only while
// the certificate is, whatever timestamp it carries.
inline constexpr std::string_view oid_lifetime_signing = "1.3.6.1.4.1.311.10.3.13";

// The authority's chain, the authority first and the root last: the authority's
// certificate must carry time-stamping alone and critical (RFC 3161); every CA above
// it that carries an extended key usage must allow time-stamping or any purpose, as
// above a code signer; and when `pins` is not empty, a certificate of the chain must
// have one of them. Refused as untrusted_timestamp.
[[nodiscard]] Result<void, SignatureProblem> check_authority_chain(std::span<const CertificateFacts> chain,
                                                                   std::span<const std::string_view> pins);

// Seconds since 1970 (UTC), the one time scale of these rules on both systems.
using UnixTime = std::int64_t;

// The time at which the signer's chain is judged: the token's, when the signature
// carries a valid one that may move the judgement back; nothing (judge now) when
// there is no token, when its time lies after `now` (a token cannot make a
// certificate that is not yet valid pass), or when the signer's certificate carries
// Lifetime Signing.
[[nodiscard]] std::optional<UnixTime> judgement_time(std::optional<UnixTime> token_time, UnixTime now,
                                                     bool lifetime_signing);

// Whether an extended key usage (as in CertificateFacts) names Lifetime Signing.
[[nodiscard]] bool carries_lifetime_signing(const std::optional<std::vector<std::string>>& extended_key_usage);

}  // namespace platform
