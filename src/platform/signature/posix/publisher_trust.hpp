// Whether the signer of a signature is the publisher, with OpenSSL: the signer's
// certificate must chain to a root of the system's trust store, and that chain must
// pass the publisher rule (publisher_rule.hpp). A signature may carry the
// certificates of that chain and nothing else.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include <openssl/cms.h>
#include <openssl/x509.h>

#include "platform/signature/code_signature.hpp"
#include "platform/signature/posix/trust_store.hpp"
#include "platform/signature/timestamp_rules.hpp"
#include "platform/file_handle.hpp"
#include "platform/result.hpp"

namespace platform::posix {

// What a signature check needs once the signature itself has verified with `signer`'s
// key: the signer's chain built from the certificates the signature carried up to a
// root of the system's trust store (trust_store.hpp) and
// checked (at `at` when given, else now), nothing carried outside that chain, then
// the publisher rule (publisher_rule.hpp) over its certificates' facts.
[[nodiscard]] Result<void, SignatureProblem> trust_signer(X509* signer, STACK_OF(X509) * carried,
                                                       const Publisher& publisher,
                                                       std::optional<std::time_t> at = std::nullopt);

// What every signature check does once the signature's form is accepted: the
// signature of `signer_info` must match exactly the file's first `length` bytes, read
// through `file`, and its signer (the certificate that signed, never another one
// that came along) must pass trust_signer, at the time of its timestamp when it
// carries one that may move it (timestamp.hpp).
[[nodiscard]] Result<void, SignatureProblem> verify_signed_bytes(CMS_ContentInfo* cms, CMS_SignerInfo* signer_info,
                                                               const FileHandle& file, std::uint64_t length,
                                                               const Publisher& publisher);

// The pin of a certificate's public key: SHA-256 of its DER SubjectPublicKeyInfo in
// lowercase hexadecimal; nothing when the key cannot be encoded.
[[nodiscard]] std::optional<std::string> public_key_digest(X509* certificate);

// What the shared trust rules need of a certificate.
[[nodiscard]] CertificateFacts certificate_facts(X509* certificate);

}  // namespace platform::posix
