#include "platform/posix/signature_structure.hpp"

#include <memory>
#include <optional>
#include <string>

#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "platform/signature_texts.hpp"

namespace platform::posix {
namespace {

// The faults only this parse finds; those the other checks share are in signature_texts.hpp.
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
  return signature && OBJ_obj2nid(oid) == NID_rsassaPss;
}

// The signer's unsigned attributes: none, or one timestamp token (which the caller
// verifies). Anything else is data nobody's key covers.
std::optional<std::string> unsigned_attributes_fault(const STACK_OF(X509_ATTRIBUTE) * attributes) {
  const int count = sk_X509_ATTRIBUTE_num(attributes);
  if (count <= 0) return std::nullopt;
  int tokens = 0;
  for (int i = 0; i < count; ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)) != NID_id_smime_aa_timeStampToken)
      return text_unsigned_attributes;
    tokens += X509_ATTRIBUTE_count(attribute);
  }
  if (tokens > 1) return text_two_timestamps;
  if (tokens == 0) return text_unsigned_attributes;
  return std::nullopt;
}

// Nothing when the signature has the strict form; otherwise what it carries beyond it.
std::optional<std::string> structure_fault(std::span<const unsigned char> der) {
  // The PKCS#7 reader, unlike the CMS one, keeps every field in view, and turns down
  // certificate choices other than X.509 certificates.
  const unsigned char* cursor = der.data();
  std::unique_ptr<PKCS7, Pkcs7Deleter> p7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
  if (p7 == nullptr || cursor != der.data() + der.size() || !PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr ||
      p7->d.sign->contents == nullptr)
    return text_not_pkcs7;
  const PKCS7_SIGNED* sign = p7->d.sign;
  if (!PKCS7_type_is_data(sign->contents) || sign->contents->d.data != nullptr) return fault_content;
  if (sk_X509_ALGOR_num(sign->md_algs) != 1) return fault_digest_algorithms;
  if (sk_X509_CRL_num(sign->crl) > 0) return text_revocation_lists;
  if (!plain_parameters(sk_X509_ALGOR_value(sign->md_algs, 0), false)) return fault_parameters;
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(sign->signer_info); ++i) {
    const PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(sign->signer_info, i);
    if (auto fault = unsigned_attributes_fault(signer->unauth_attr)) return fault;
    if (!plain_parameters(signer->digest_alg, false) || !plain_parameters(signer->digest_enc_alg, true))
      return fault_parameters;
  }
  return std::nullopt;
}

}  // namespace

Result<void, SignatureProblem> check_signature_structure(std::span<const unsigned char> der) {
  if (auto fault = structure_fault(der)) return SignatureProblem{SignatureFailure::damaged, std::move(*fault)};
  return {};
}

}  // namespace platform::posix
