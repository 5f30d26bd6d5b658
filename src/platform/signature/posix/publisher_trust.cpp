#include "platform/signature/posix/publisher_trust.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include "platform/signature/posix/openssl.hpp"
#include "platform/signature/publisher_rule.hpp"
#include "platform/signature/posix/timestamp.hpp"
#include "platform/signature/texts.hpp"

namespace platform::posix {
namespace {

// The details of the failures, in one place.
constexpr const char* text_trust_store = "the system's trusted certificates cannot be loaded";

// The certificate's only common name; nothing when it has none or several.
std::optional<std::string> common_name(X509* certificate) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0 || X509_NAME_get_index_by_NID(subject, NID_commonName, index) >= 0) return std::nullopt;
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
  if (length < 0) return std::nullopt;
  std::string name(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return name;
}

// The signer's chain, checked for validity: the signer first, the root last.
// When `at` is given, the chain is judged at that time (a timestamp's) instead of now.
Result<CertificateStack, SignatureProblem> verify_signer_chain(X509* signer, STACK_OF(X509) * carried,
                                                               std::optional<std::time_t> at) {
  // OpenSSL has no code-signing purpose, and the S/MIME purpose that CMS_verify
  // would apply turns down a certificate meant for code signing only: the chain is
  // checked for no particular purpose, and the usage by the publisher rule.
  auto chain = verify_chain(signer, carried, X509_PURPOSE_ANY, at);
  if (chain) return std::move(chain).value();
  switch (chain.error().stage) {
    case ChainFailure::Stage::store:
      return SignatureProblem{SignatureFailure::untrusted, text_trust_store};
    case ChainFailure::Stage::setup:
      return SignatureProblem{SignatureFailure::untrusted, openssl_error_detail()};
    case ChainFailure::Stage::verify:
      break;
  }
  return SignatureProblem{SignatureFailure::untrusted, X509_verify_cert_error_string(chain.error().error)};
}

// A signature may carry the certificates of the signer's chain and nothing else.
Result<void, SignatureProblem> no_certificate_outside_chain(STACK_OF(X509) * carried, STACK_OF(X509) * chain) {
  for (int i = 0; i < sk_X509_num(carried); ++i) {
    X509* certificate = sk_X509_value(carried, i);
    bool in_chain = false;
    for (int j = 0; j < sk_X509_num(chain) && !in_chain; ++j)
      in_chain = X509_cmp(certificate, sk_X509_value(chain, j)) == 0;
    if (!in_chain) return SignatureProblem{SignatureFailure::damaged, text_outside_chain};
  }
  return {};
}

}  // namespace

std::optional<std::string> public_key_digest(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  if (length <= 0) return std::nullopt;
  std::array<unsigned char, 32> digest{};
  unsigned int digest_length = 0;
  const bool hashed =
      EVP_Digest(der, static_cast<std::size_t>(length), digest.data(), &digest_length, EVP_sha256(), nullptr) == 1;
  OPENSSL_free(der);
  if (!hashed || digest_length != digest.size()) return std::nullopt;
  return pin_text(digest);
}

CertificateFacts certificate_facts(X509* certificate) {
  CertificateFacts facts;
  int critical = -1;
  auto* usage =
      static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(certificate, NID_ext_key_usage, &critical, nullptr));
  if (usage != nullptr) {
    facts.extended_key_usage.emplace();
    facts.extended_key_usage_critical = critical == 1;
    for (int i = 0; i < sk_ASN1_OBJECT_num(usage); ++i) {
      char text[80];
      if (OBJ_obj2txt(text, sizeof text, sk_ASN1_OBJECT_value(usage, i), 1) > 0) facts.extended_key_usage->push_back(text);
    }
    EXTENDED_KEY_USAGE_free(usage);
  }
  const std::uint32_t extensions = X509_get_extension_flags(certificate);
  facts.malformed_extensions = (extensions & EXFLAG_INVALID) != 0;
  facts.allows_digital_signatures =
      (extensions & EXFLAG_KUSAGE) == 0 || (X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE) != 0;
  facts.common_name = common_name(certificate);
  facts.key_pin = public_key_digest(certificate).value_or("");
  return facts;
}

Result<void, SignatureProblem> trust_signer(X509* signer, STACK_OF(X509) * carried, const Publisher& publisher,
                                            std::optional<std::time_t> at) {
  const CertificateStack chain = TRY(verify_signer_chain(signer, carried, at));
  TRY(no_certificate_outside_chain(carried, chain.get()));
  std::vector<CertificateFacts> facts;
  for (int i = 0; i < sk_X509_num(chain.get()); ++i) facts.push_back(certificate_facts(sk_X509_value(chain.get(), i)));
  return check_publisher_chain(facts, publisher);
}

Result<void, SignatureProblem> verify_signed_bytes(CMS_ContentInfo* cms, CMS_SignerInfo* signer_info,
                                                   const FileHandle& file, std::uint64_t length,
                                                   const Publisher& publisher) {
  FileBytes bytes{file, length, 0, std::nullopt};
  BioPointer content = file_bytes_bio(bytes);
  if (content == nullptr) return SignatureProblem{SignatureFailure::damaged, openssl_error_detail()};
  // The signature alone first (CMS_NO_SIGNER_CERT_VERIFY); the signer's chain follows.
  ERR_clear_error();
  if (CMS_verify(cms, nullptr, nullptr, content.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    if (bytes.read_error) return SignatureProblem{SignatureFailure::unreadable, bytes.read_error->text()};
    switch (ERR_GET_REASON(ERR_peek_last_error())) {
      case CMS_R_VERIFICATION_FAILURE:
      case CMS_R_CONTENT_VERIFY_ERROR:
        return SignatureProblem{SignatureFailure::altered, {}};
      case CMS_R_SIGNER_CERTIFICATE_NOT_FOUND:
        return SignatureProblem{SignatureFailure::damaged, text_signer_certificate_missing};
      default:
        return SignatureProblem{SignatureFailure::damaged, openssl_error_detail()};
    }
  }
  // Every signed byte must have been covered; a file that shrank meanwhile was not.
  if (bytes.position != bytes.length) return SignatureProblem{SignatureFailure::altered, {}};

  X509* signer = nullptr;
  CMS_SignerInfo_get0_algs(signer_info, nullptr, &signer, nullptr, nullptr);
  if (signer == nullptr) return SignatureProblem{SignatureFailure::damaged, text_signer_certificate_missing};
  const std::optional<std::time_t> signed_at =
      TRY(judgement_time_of(signer_info, signer, publisher.timestamp_authority_keys));
  CertificateStack carried(CMS_get1_certs(cms));
  return trust_signer(signer, carried.get(), publisher, signed_at);
}

}  // namespace platform::posix
