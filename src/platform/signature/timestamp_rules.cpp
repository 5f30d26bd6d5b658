/*
 * Decides from plain certificate facts whether a timestamp's authority is acceptable, and at which
 * time the signer's chain is judged. The chain check runs its tests in order, and the first that
 * fails gives the refusal its text. The choice of time is a separate step that works on values
 * alone: the caller supplies the current time.
 */
#include "platform/signature/timestamp_rules.hpp"

#include <algorithm>

#include "platform/signature/texts.hpp"

namespace platform {
namespace {

SignatureProblem refused(const char* detail) { return {SignatureFailure::untrusted_timestamp, detail}; }

bool names(const std::vector<std::string>& usage, std::string_view purpose) {
  return std::find(usage.begin(), usage.end(), purpose) != usage.end();
}

}  // namespace

Result<void, SignatureProblem> check_authority_chain(std::span<const CertificateFacts> chain,
                                                     std::span<const std::string_view> pins) {
  if (chain.empty()) return refused(text_timestamp_malformed);
  const CertificateFacts& authority = chain.front();
  // An absent usage is refused here, while the CAs below may lack one. The size test comes before
  // front(), which must not run on an empty list.
  if (!authority.extended_key_usage || !authority.extended_key_usage_critical ||
      authority.extended_key_usage->size() != 1 || authority.extended_key_usage->front() != oid_time_stamping)
    return refused(text_timestamp_no_time_stamping);
  // Without this, any CA of the trust store would do, one restricted to TLS servers
  // as well: whoever can obtain a certificate from it could stamp any time.
  for (const CertificateFacts& ca : chain.subspan(1))
    if (ca.extended_key_usage && !names(*ca.extended_key_usage, oid_time_stamping) &&
        !names(*ca.extended_key_usage, oid_any_extended_key_usage))
      return refused(text_timestamp_ca_no_time_stamping);
  if (!pins.empty()) {
    // One match anywhere in the chain is enough, the root included; an empty key_pin matches
    // nothing.
    const bool pinned = std::any_of(chain.begin(), chain.end(), [&](const CertificateFacts& certificate) {
      return !certificate.key_pin.empty() && std::find(pins.begin(), pins.end(), certificate.key_pin) != pins.end();
    });
    if (!pinned) return refused(text_timestamp_not_pinned);
  }
  return {};
}

std::optional<UnixTime> judgement_time(std::optional<UnixTime> token_time, UnixTime now, bool lifetime_signing) {
  // A token time equal to now still counts.
  if (!token_time || lifetime_signing || *token_time > now) return std::nullopt;
  return token_time;
}

bool carries_lifetime_signing(const std::optional<std::vector<std::string>>& extended_key_usage) {
  return extended_key_usage && names(*extended_key_usage, oid_lifetime_signing);
}

}  // namespace platform
