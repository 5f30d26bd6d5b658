/*
 * Holds a signature's bytes to the strict form and hands out its one signer, through two separate
 * decodings of the same DER. check_signature_structure walks the PKCS#7 view, stops at the first
 * field that breaks the form and gives back only the verdict. parse_signature decodes with the CMS
 * reader and returns that structure with its signer. Neither calls the other, and the number of
 * signers is judged only in parse_signature, so a caller that needs both guarantees must run both.
 */
#include "platform/signature/posix/signature_structure.hpp"

#include <memory>

#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "platform/signature/texts.hpp"

namespace platform::posix {
namespace {

// The faults only this parse finds; those the other checks share are in signature/texts.hpp.
constexpr const char* fault_content = "it carries content of its own";
constexpr const char* fault_digest_algorithms = "it names more than one digest algorithm";
constexpr const char* fault_parameters = "it carries algorithm parameters";

struct Pkcs7Deleter {
  void operator()(PKCS7* p) const noexcept { PKCS7_free(p); }
};

// Digest algorithms and the common signature algorithms take no parameters; RSA-PSS
// takes some, which its verification decodes and checks in full.
bool plain_parameters(const X509_ALGOR* algorithm, bool signature) {
  const ASN1_OBJECT* oid = nullptr;
  int type = V_ASN1_UNDEF;
  const void* value = nullptr;
  X509_ALGOR_get0(&oid, &type, &value, algorithm);
  if (type == V_ASN1_UNDEF || type == V_ASN1_NULL) return true;
  // `signature` keeps the exception to the signature algorithm: an RSA-PSS identifier in a digest
  // field is still refused when it has parameters.
  return signature && OBJ_obj2nid(oid) == NID_rsassaPss;
}

Result<void, SignatureProblem> damaged(const char* detail) {
  return SignatureProblem{SignatureFailure::damaged, detail};
}

// The signer's unsigned attributes: none, or one timestamp token (which the caller
// verifies). Anything else is data nobody's key covers.
Result<void, SignatureProblem> check_unsigned_attributes(const STACK_OF(X509_ATTRIBUTE) * attributes) {
  const int count = sk_X509_ATTRIBUTE_num(attributes);
  // OpenSSL counts a null stack as -1, so an absent attribute set and an empty one both pass here.
  if (count <= 0) return {};
  int tokens = 0;
  for (int i = 0; i < count; ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)) != NID_id_smime_aa_timeStampToken)
      return damaged(text_unsigned_attributes);
    // Values are counted, not attributes: one attribute with two tokens and two attributes with
    // one each both reach 2 and are refused. An attribute with an empty value set adds 0, which is
    // refused below as well.
    tokens += X509_ATTRIBUTE_count(attribute);
  }
  if (tokens > 1) return damaged(text_two_timestamps);
  if (tokens == 0) return damaged(text_unsigned_attributes);
  return {};
}

}  // namespace

Result<void, SignatureProblem> check_signature_structure(std::span<const unsigned char> der) {
  // The PKCS#7 reader, unlike the CMS one, keeps every field in view, and turns down
  // certificate choices other than X.509 certificates.
  const unsigned char* cursor = der.data();
  std::unique_ptr<PKCS7, Pkcs7Deleter> p7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
  // The decoder moves `cursor` past what it read, so appended bytes leave it short of the end:
  // 1000 bytes read out of 1004 is refused. The type is tested before d.sign because d is a union,
  // readable only according to that type.
  if (p7 == nullptr || cursor != der.data() + der.size() || !PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr ||
      p7->d.sign->contents == nullptr)
    return damaged(text_not_pkcs7);
  const PKCS7_SIGNED* sign = p7->d.sign;
  if (!PKCS7_type_is_data(sign->contents) || sign->contents->d.data != nullptr) return damaged(fault_content);
  // This refuses an empty or absent set too (0 or -1), so element 0 exists when its parameters are
  // read below.
  if (sk_X509_ALGOR_num(sign->md_algs) != 1) return damaged(fault_digest_algorithms);
  if (sk_X509_CRL_num(sign->crl) > 0) return damaged(text_revocation_lists);
  if (!plain_parameters(sk_X509_ALGOR_value(sign->md_algs, 0), false)) return damaged(fault_parameters);
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(sign->signer_info); ++i) {
    const PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(sign->signer_info, i);
    TRY(check_unsigned_attributes(signer->unauth_attr));
    if (!plain_parameters(signer->digest_alg, false) || !plain_parameters(signer->digest_enc_alg, true))
      return damaged(fault_parameters);
  }
  return {};
}

bool strong_digest_algorithm(int nid) { return nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512; }

bool strong_digest(CMS_SignerInfo* signer) {
  X509_ALGOR* digest = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest, nullptr);
  if (digest == nullptr) return false;
  const ASN1_OBJECT* algorithm = nullptr;
  X509_ALGOR_get0(&algorithm, nullptr, nullptr, digest);
  return strong_digest_algorithm(OBJ_obj2nid(algorithm));
}

Result<ParsedSignature, SignatureProblem> parse_signature(std::span<const unsigned char> der) {
  const unsigned char* cursor = der.data();
  CmsPointer cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
  if (cms == nullptr || cursor != der.data() + der.size() || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
    return SignatureProblem{SignatureFailure::damaged, text_not_pkcs7};
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1)
    return SignatureProblem{SignatureFailure::damaged, text_signer_count};
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  // `signer` points into the CMS structure; the move hands over ownership without relocating that
  // structure, so the pointer stays good as long as the result's `cms` lives.
  return ParsedSignature{std::move(cms), signer};
}

}  // namespace platform::posix
