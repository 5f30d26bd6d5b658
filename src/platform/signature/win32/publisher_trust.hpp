// Whether the signer of a signature is the publisher, with the system's certificate
// functions: the system has verified the chain; here its certificates' facts must
// pass the publisher rule (publisher_rule.hpp). Also the one check of the trust
// status of every chain the system builds.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <optional>
#include <span>
#include <string>

#include "platform/signature/code_signature.hpp"
#include "platform/signature/timestamp_rules.hpp"
#include "platform/result.hpp"

namespace platform::win32 {

// `chain` is the signer's chain as the system verified it: the signer first, the root last.
// A missing signer is refused as untrusted.
[[nodiscard]] Result<void, SignatureProblem> check_publisher_certificate(std::span<const PCCERT_CONTEXT> chain,
                                                                         const Publisher& publisher);

// Whatever the system found against a chain it built: the policy's error (0 when
// it passed), then the chain's own trust status, in the words of the error that
// Windows's base policy gives for it. The status is read too because Wine's policies
// pass a chain that ends in a root nobody trusts, below any root, or at a certificate
// that is its own issuer. A usage the chain does not allow is not refused here but
// told in `wrong_usage`, for the caller to word after its own checks of the usage.
// Status bits in `judged` are left to the policy, which has weighed them.
[[nodiscard]] Result<void, SignatureProblem> check_chain_status(const CERT_CHAIN_CONTEXT* chain, DWORD policy_error,
                                                                SignatureFailure failure, bool& wrong_usage,
                                                                DWORD judged = 0);

// The certificate's only common name (UTF-8); nothing when it has none or several.
[[nodiscard]] std::optional<std::string> common_name(PCCERT_CONTEXT certificate);

// The pin of a certificate's public key: SHA-256 of its DER SubjectPublicKeyInfo in
// lowercase hexadecimal; nothing when it cannot be computed.
[[nodiscard]] std::optional<std::string> public_key_digest(PCCERT_CONTEXT certificate);

// What the shared trust rules need of a certificate.
[[nodiscard]] CertificateFacts certificate_facts(PCCERT_CONTEXT certificate);

}  // namespace platform::win32
