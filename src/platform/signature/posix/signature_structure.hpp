// The strict form of a detached PKCS#7 signature. Only the signed part of a
// signature is covered by the signer's key: anyone can add certificates,
// revocation lists, unsigned attributes, embedded content or further digest
// algorithms to a signed file and it still verifies, so a signed program could be
// made to carry data of anyone's choosing (on Windows, CVE-2013-3900). A signature
// is accepted only in the form a signer makes: one digest algorithm, no content of
// its own, no revocation lists, no unsigned attributes but at most one timestamp
// token (whose own check is in timestamp.hpp), algorithm parameters absent or NULL.
// Which certificates it may carry is for the chain check (publisher_trust.hpp).
#pragma once

#include <span>

#include <openssl/cms.h>

#include "platform/signature/code_signature.hpp"  // SignatureProblem
#include "platform/signature/posix/openssl.hpp"
#include "platform/result.hpp"

namespace platform::posix {

// A DER signature as the checks read it: PKCS#7 signed data with exactly one signer.
struct ParsedSignature {
  CmsPointer cms;
  CMS_SignerInfo* signer;  // owned by `cms`
};

// The program's and the archive's signature are read by this one parse, so that a
// malformed signature is turned down in the same words whichever file carries it.
[[nodiscard]] Result<ParsedSignature, SignatureProblem> parse_signature(std::span<const unsigned char> der);

// Whether a digest algorithm (its NID) is SHA-256 or stronger: the only ones a
// signature, a timestamp token or its imprint may use.
[[nodiscard]] bool strong_digest_algorithm(int nid);
// Whether the signer signed with such a digest.
[[nodiscard]] bool strong_digest(CMS_SignerInfo* signer);

// Succeeds when the DER signature has the strict form; otherwise the signature is
// damaged by what it carries beyond it. A signature that is no PKCS#7 signed data at
// all is left to the caller.
[[nodiscard]] Result<void, SignatureProblem> check_signature_structure(std::span<const unsigned char> der);

}  // namespace platform::posix
