// Whether the signer of a verified chain is the publisher: the one rule for every
// signature the updater checks, on both systems, judged over the facts each system
// reads from its chain. The signer must allow digital signatures, carry the
// code-signing extended key usage (a certificate without one is good for any purpose
// to both systems; ours must have been issued for code signing), and have the
// publisher's name as its only common name (never a fallback to OU, O or e-mail,
// which someone else's certificate may hold); every CA above it that carries an
// extended key usage must allow code signing or any purpose, as Windows' chain engine
// asked for code signing requires; and when keys are pinned, some certificate of the
// chain must carry one of them.
#pragma once

#include <span>

#include "platform/signature/certificate_facts.hpp"
#include "platform/signature/code_signature.hpp"
#include "platform/result.hpp"

namespace platform {

// `chain`: the signer first, the root last. Refusals, in the order they are judged:
// untrusted (the signer's usages, then each CA's, then the pins), then wrong_publisher
// with the signer's name.
[[nodiscard]] Result<void, SignatureProblem> check_publisher_chain(std::span<const CertificateFacts> chain,
                                                                   const Publisher& publisher);

}  // namespace platform
