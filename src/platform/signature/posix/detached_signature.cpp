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
#include "platform/signature/posix/timestamp.hpp"
#include "platform/signature/texts.hpp"

namespace platform {
namespace {

// The details of the failures, in one place.
constexpr const char* text_not_detached = "the signature carries the signed content itself";

using ObjectPointer = std::unique_ptr<ASN1_OBJECT, posix::OpensslDeleter<ASN1_OBJECT_free>>;

// The one value of a signed attribute that occurs at most once: nothing when it is
// absent, and a damaged signature when it occurs twice or holds other than one value.
Result<const ASN1_TYPE*, SignatureProblem> single_signed_value(CMS_SignerInfo* signer, const ASN1_OBJECT* oid) {
  const int at = CMS_signed_get_attr_by_OBJ(signer, oid, -1);
  if (at < 0) return static_cast<const ASN1_TYPE*>(nullptr);
  X509_ATTRIBUTE* attribute = CMS_signed_get_attr(signer, at);
  if (CMS_signed_get_attr_by_OBJ(signer, oid, at) >= 0 || X509_ATTRIBUTE_count(attribute) != 1)
    return SignatureProblem{SignatureFailure::damaged, text_release_malformed};
  return static_cast<const ASN1_TYPE*>(X509_ATTRIBUTE_get0_type(attribute, 0));
}

Result<std::optional<std::string>, SignatureProblem> release_text(CMS_SignerInfo* signer, const char* oid_text) {
  const ObjectPointer oid(OBJ_txt2obj(oid_text, 1));
  if (oid == nullptr) return SignatureProblem{SignatureFailure::damaged, posix::openssl_error_detail()};
  const ASN1_TYPE* value = TRY(single_signed_value(signer, oid.get()));
  if (value == nullptr) return std::optional<std::string>{};
  if (value->type != V_ASN1_UTF8STRING) return SignatureProblem{SignatureFailure::damaged, text_release_malformed};
  const ASN1_STRING* text = value->value.utf8string;
  return std::optional<std::string>{std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                                static_cast<std::size_t>(ASN1_STRING_length(text)))};
}

// What the verified signature's signed attributes say of its release.
Result<SignedRelease, SignatureProblem> signed_release(CMS_SignerInfo* signer, const Publisher& publisher) {
  SignedRelease out;
  std::optional<std::string> version = TRY(release_text(signer, oid_release_version));
  std::optional<std::string> system = TRY(release_text(signer, oid_release_system));
  if (version.has_value() != system.has_value())
    return SignatureProblem{SignatureFailure::damaged, text_release_malformed};
  if (version) out.release = ReleaseName{std::move(*version), std::move(*system)};

  const ObjectPointer signing_time(OBJ_nid2obj(NID_pkcs9_signingTime));
  const ASN1_TYPE* time = TRY(single_signed_value(signer, signing_time.get()));
  if (time != nullptr) {
    if (time->type != V_ASN1_UTCTIME && time->type != V_ASN1_GENERALIZEDTIME)
      return SignatureProblem{SignatureFailure::damaged, text_release_malformed};
    const ASN1_STRING* text = time->value.asn1_string;
    out.signing_time =
        der_time_seconds(time->type == V_ASN1_GENERALIZEDTIME,
                         std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                          static_cast<std::size_t>(ASN1_STRING_length(text))));
    if (!out.signing_time) return SignatureProblem{SignatureFailure::damaged, text_release_malformed};
  }
  // The token was judged already by verify_signed_bytes; asked again only for the
  // time it moves the judgement to (none for a time to come or a Lifetime Signing
  // certificate, which are judged now: the signing time then dates the release).
  X509* certificate = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, &certificate, nullptr, nullptr);
  if (certificate == nullptr) return SignatureProblem{SignatureFailure::damaged, text_signer_certificate_missing};
  const std::optional<std::time_t> stamped =
      TRY(posix::judgement_time_of(signer, certificate, publisher.timestamp_authority_keys));
  if (stamped) out.timestamp = static_cast<std::int64_t>(*stamped);
  return out;
}

Result<SignedRelease, SignatureProblem> check(const SharedFile& file, std::uint64_t signed_length,
                                              std::span<const unsigned char> der, const Publisher& publisher) {
  const posix::ParsedSignature signature = TRY(posix::parse_signature(der));
  if (CMS_is_detached(signature.cms.get()) != 1) return SignatureProblem{SignatureFailure::damaged, text_not_detached};
  // SHA-256 or stronger, as for the setup program; Windows computes the archive's
  // digest itself and knows only those.
  if (!posix::strong_digest(signature.signer)) return SignatureProblem{SignatureFailure::damaged, text_weak_digest};
  TRY(posix::check_signature_structure(der));

  TRY(posix::verify_signed_bytes(signature.cms.get(), signature.signer, file.handle(), signed_length, publisher));
  return signed_release(signature.signer, publisher);
}

}  // namespace

Result<SignedRelease, SignatureProblem> verify_detached_signature(const SharedFile& file, std::uint64_t signed_length,
                                                         std::span<const unsigned char> signature,
                                                         const Publisher& publisher) {
  ERR_clear_error();
  auto checked = check(file, signed_length, signature, publisher);
  // What OpenSSL noted on the way is not for whoever uses OpenSSL next on this thread.
  ERR_clear_error();
  return checked;
}

}  // namespace platform
