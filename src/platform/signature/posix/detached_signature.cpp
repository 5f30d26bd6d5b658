// A detached CMS signature checked with OpenSSL, the signed bytes streamed from the
// caller's open file into the digest so that a large archive is never held in memory.
#include "platform/signature/detached_signature.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/signature/posix/openssl.hpp"
#include "platform/signature/posix/publisher_trust.hpp"
#include "platform/signature/posix/signature_structure.hpp"
#include "platform/signature/texts.hpp"

namespace platform {
namespace {

// The details of the failures, in one place.
constexpr const char* text_not_detached = "the signature carries the signed content itself";

Result<void, SignatureProblem> check(const SharedFile& file, std::uint64_t signed_length,
                                     std::span<const unsigned char> der, const Publisher& publisher) {
  const posix::ParsedSignature signature = TRY(posix::parse_signature(der));
  if (CMS_is_detached(signature.cms.get()) != 1) return SignatureProblem{SignatureFailure::damaged, text_not_detached};
  // SHA-256 or stronger, as for the setup program; Windows computes the archive's
  // digest itself and knows only those.
  if (!posix::strong_digest(signature.signer)) return SignatureProblem{SignatureFailure::damaged, text_weak_digest};
  TRY(posix::check_signature_structure(der));

  return posix::verify_signed_bytes(signature.cms.get(), signature.signer, file.handle(), signed_length, publisher);
}

}  // namespace

Result<void, SignatureProblem> verify_detached_signature(const SharedFile& file, std::uint64_t signed_length,
                                                         std::span<const unsigned char> signature,
                                                         const Publisher& publisher) {
  ERR_clear_error();
  auto checked = check(file, signed_length, signature, publisher);
  // What OpenSSL noted on the way is not for whoever uses OpenSSL next on this thread.
  ERR_clear_error();
  return checked;
}

}  // namespace platform
