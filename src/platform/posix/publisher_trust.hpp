// Whether the signer of a signature is the publisher, with OpenSSL: the one rule for
// every signature the updater checks. The signer's certificate must chain to a root
// of the system's trust store, allow digital signatures, carry the code-signing
// extended key usage, have the publisher's name as its only common name and, when
// keys are pinned, have one of them somewhere in its chain. A signature may carry
// the certificates of that chain and nothing else.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <openssl/x509.h>

#include "platform/code_signature.hpp"

namespace platform::posix {

struct TrustFailure {
  SignatureFailure kind;  // untrusted, wrong_publisher or damaged
  std::string detail;
};

struct CertificateStackDeleter {
  void operator()(STACK_OF(X509) * stack) const noexcept { sk_X509_pop_free(stack, X509_free); }
};
using CertificateStack = std::unique_ptr<STACK_OF(X509), CertificateStackDeleter>;

// Builds the signer's chain from the certificates the signature carried up to a root
// of the system's trust store (SSL_CERT_FILE and SSL_CERT_DIR honoured) and checks
// it for validity. On success `chain` holds it, the signer first and the root last.
[[nodiscard]] std::optional<TrustFailure> verify_signer_chain(X509* signer, STACK_OF(X509) * carried,
                                                              CertificateStack& chain);

// A certificate the signature carried that is not in the signer's verified chain: its
// detail text, or nothing when there is none.
[[nodiscard]] std::optional<std::string> certificate_outside_chain(STACK_OF(X509) * carried, STACK_OF(X509) * chain);

// The signer's key usage, pinned keys and name, given its verified chain.
[[nodiscard]] std::optional<TrustFailure> check_publisher_certificate(X509* signer, STACK_OF(X509) * chain,
                                                                      const Publisher& publisher);

// The three above in turn: what a signature check needs once the signature itself
// has verified with `signer`'s key.
[[nodiscard]] std::optional<TrustFailure> trust_signer(X509* signer, STACK_OF(X509) * carried,
                                                       const Publisher& publisher);

// The pin of a certificate's public key: SHA-256 of its DER SubjectPublicKeyInfo in
// lowercase hexadecimal; empty when it cannot be encoded.
[[nodiscard]] std::string public_key_digest(X509* certificate);

}  // namespace platform::posix
