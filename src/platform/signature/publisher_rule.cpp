/*
 * Judges a chain from plain certificate facts, without touching the system's certificate library.
 * The checks run in a fixed order and the first refusal ends them, so a wrong name is reported
 * only for a chain that passed the usages and the pins.
 */
#include "platform/signature/publisher_rule.hpp"

#include <algorithm>
#include <string_view>

#include "platform/signature/texts.hpp"
#include "platform/signature/timestamp_rules.hpp"

namespace platform {
namespace {

constexpr std::string_view oid_code_signing = "1.3.6.1.5.5.7.3.3";

// The details of the failures, in one place.
constexpr const char* text_no_signer = "the signer's certificate is missing";
constexpr const char* text_bad_extensions = "the certificate's extensions are malformed";

SignatureProblem untrusted(const char* detail) { return {SignatureFailure::untrusted, detail}; }

bool names(const std::vector<std::string>& usage, std::string_view purpose) {
  return std::find(usage.begin(), usage.end(), purpose) != usage.end();
}

}  // namespace

Result<void, SignatureProblem> check_publisher_chain(std::span<const CertificateFacts> chain,
                                                     const Publisher& publisher) {
  if (chain.empty()) return untrusted(text_no_signer);
  const CertificateFacts& signer = chain.front();
  if (signer.malformed_extensions) return untrusted(text_bad_extensions);
  if (!signer.allows_digital_signatures) return untrusted(text_no_digital_signature);
  // The any-purpose usage does not satisfy the signer, though it does satisfy a CA below.
  if (!signer.extended_key_usage || !names(*signer.extended_key_usage, oid_code_signing))
    return untrusted(text_no_code_signing);

  for (const CertificateFacts& ca : chain.subspan(1)) {
    if (ca.malformed_extensions) return untrusted(text_bad_extensions);
    // A CA without an extended key usage is unrestricted and passes.
    if (ca.extended_key_usage && !names(*ca.extended_key_usage, oid_code_signing) &&
        !names(*ca.extended_key_usage, oid_any_extended_key_usage))
      return untrusted(text_ca_no_code_signing);
  }

  if (!publisher.keys.empty()) {
    // One match anywhere is enough: with only the intermediate's key pinned, a chain of signer,
    // intermediate and root passes. An empty pin stands for no usable digest and must not match,
    // even if the publisher's list held an empty entry.
    const bool pinned = std::any_of(chain.begin(), chain.end(), [&](const CertificateFacts& certificate) {
      return !certificate.key_pin.empty() &&
             std::find(publisher.keys.begin(), publisher.keys.end(), certificate.key_pin) != publisher.keys.end();
    });
    if (!pinned) return untrusted(text_not_pinned);
  }

  // The comparison is exact, case included; a signer without a common name is refused with an
  // empty name as the detail.
  if (!signer.common_name || *signer.common_name != publisher.name)
    return SignatureProblem{SignatureFailure::wrong_publisher, signer.common_name.value_or("")};
  return {};
}

}  // namespace platform
