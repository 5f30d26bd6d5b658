#include "platform/signature/posix/timestamp.hpp"

#include <memory>
#include <string>

#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/signature/posix/openssl.hpp"
#include "platform/signature/posix/publisher_trust.hpp"
#include "platform/signature/posix/signature_structure.hpp"
#include "platform/signature/posix/trust_store.hpp"
#include "platform/signature/texts.hpp"
#include "platform/signature/timestamp_rules.hpp"

namespace platform::posix {
namespace {

using Pkcs7Pointer = std::unique_ptr<PKCS7, OpensslDeleter<PKCS7_free>>;
using TstInfoPointer = std::unique_ptr<TS_TST_INFO, OpensslDeleter<TS_TST_INFO_free>>;
using VerifyContextPointer = std::unique_ptr<TS_VERIFY_CTX, OpensslDeleter<TS_VERIFY_CTX_free>>;
// PKCS7_get0_signers gives a new stack of certificates it does not own.
struct SignersDeleter {
  void operator()(STACK_OF(X509) * stack) const noexcept { sk_X509_free(stack); }
};
using SignersPointer = std::unique_ptr<STACK_OF(X509), SignersDeleter>;

SignatureProblem refused(std::string detail) { return {SignatureFailure::untrusted_timestamp, std::move(detail)}; }

// The authority's chain for time-stamping, at `at` when given, else now; the
// authority first. OpenSSL's purpose checks the authority's own usage (time-stamping,
// and its key usage); what it leaves out, the CAs' usage and the pins,
// check_authority_chain adds.
Result<CertificateStack, ChainFailure> authority_chain(PKCS7* token, X509* authority, std::optional<std::time_t> at) {
  return verify_chain(authority, token->d.sign->cert, X509_PURPOSE_TIMESTAMP_SIGN, at);
}

// The authority's chain trusted now, and the rules every authority must meet.
Result<void, SignatureProblem> check_authority(PKCS7* token, X509* authority,
                                               std::span<const std::string_view> authority_keys) {
  auto chain = authority_chain(token, authority, std::nullopt);
  if (!chain) {
    const ChainFailure& failure = chain.error();
    if (failure.stage != ChainFailure::Stage::verify)
      return refused(X509_verify_cert_error_string(X509_V_ERR_UNSPECIFIED));
    if (failure.error == X509_V_ERR_INVALID_PURPOSE && failure.depth == 0)
      return refused(text_timestamp_no_time_stamping);
    return refused(X509_verify_cert_error_string(failure.error));
  }
  std::vector<CertificateFacts> facts;
  for (int i = 0; i < sk_X509_num(chain.value().get()); ++i)
    facts.push_back(certificate_facts(sk_X509_value(chain.value().get(), i)));
  return check_authority_chain(facts, authority_keys);
}

bool strong_imprint(TS_TST_INFO* info) {
  const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info));
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  return strong_digest_algorithm(OBJ_obj2nid(oid));
}

// The digest the authority signed its token with.
bool strong_token_signature(PKCS7* token) {
  const PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(token->d.sign->signer_info, 0);
  if (signer == nullptr || signer->digest_alg == nullptr) return false;
  return strong_digest_algorithm(OBJ_obj2nid(signer->digest_alg->algorithm));
}

// The time the token vouches for, once it has been verified in every way that does
// not depend on the time it is judged at.
Result<std::time_t, SignatureProblem> verified_token_time(CMS_SignerInfo* signer_info, PKCS7* token,
                                                          X509* authority, TS_TST_INFO* info,
                                                          std::span<const std::string_view> authority_keys) {
  if (!strong_imprint(info)) return refused(text_timestamp_weak_digest);
  if (!strong_token_signature(token)) return refused(text_timestamp_weak_signature);
  TRY(check_authority(token, authority, authority_keys));

  // The token's own signature (with its signing-certificate attribute), its version,
  // and its imprint against the digest of our signer's signature value.
  const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(signer_info);
  VerifyContextPointer verify(TS_VERIFY_CTX_new());
  StorePointer store = system_trust_store();
  BIO* data = BIO_new_mem_buf(ASN1_STRING_get0_data(signature), ASN1_STRING_length(signature));
  if (verify == nullptr || store == nullptr || data == nullptr) {
    BIO_free(data);
    return refused(openssl_error_detail());
  }
  // The context owns the store and the data from here on.
  TS_VERIFY_CTX_set_store(verify.get(), store.release());
  TS_VERIFY_CTX_set_data(verify.get(), data);
  TS_VERIFY_CTX_set_flags(verify.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
  ERR_clear_error();
  if (TS_RESP_verify_token(verify.get(), token) != 1) {
    const bool other_signature = ERR_GET_REASON(ERR_peek_last_error()) == TS_R_MESSAGE_IMPRINT_MISMATCH;
    return refused(other_signature ? text_timestamp_other_signature : text_timestamp_malformed);
  }

  std::tm time{};
  if (ASN1_TIME_to_tm(TS_TST_INFO_get_time(info), &time) != 1) return refused(text_timestamp_malformed);
  return ::timegm(&time);
}

}  // namespace

Result<std::optional<std::time_t>, SignatureProblem> judgement_time_of(
    CMS_SignerInfo* signer_info, X509* signer, std::span<const std::string_view> authority_keys) {
  const bool lifetime_signing = carries_lifetime_signing(certificate_facts(signer).extended_key_usage);
  if (CMS_unsigned_get_attr_count(signer_info) <= 0) return std::optional<std::time_t>{};
  X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(signer_info, 0);
  const ASN1_TYPE* value = attribute != nullptr ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
  if (value == nullptr || value->type != V_ASN1_SEQUENCE) return refused(text_timestamp_malformed);
  const unsigned char* cursor = value->value.sequence->data;
  const long size = value->value.sequence->length;
  Pkcs7Pointer token(d2i_PKCS7(nullptr, &cursor, size));
  if (token == nullptr || cursor != value->value.sequence->data + size || !PKCS7_type_is_signed(token.get()) ||
      token->d.sign == nullptr || sk_PKCS7_SIGNER_INFO_num(token->d.sign->signer_info) != 1)
    return refused(text_timestamp_malformed);
  TstInfoPointer info(PKCS7_to_TS_TST_INFO(token.get()));
  if (info == nullptr) return refused(text_timestamp_malformed);
  SignersPointer signers(PKCS7_get0_signers(token.get(), nullptr, 0));
  if (signers == nullptr || sk_X509_num(signers.get()) != 1) return refused(text_timestamp_malformed);
  X509* authority = sk_X509_value(signers.get(), 0);

  const std::time_t stamped = TRY(verified_token_time(signer_info, token.get(), authority, info.get(), authority_keys));
  const std::optional<UnixTime> at = judgement_time(stamped, std::time(nullptr), lifetime_signing);
  if (!at) return std::optional<std::time_t>{};
  // An authority vouches only for a time at which it could: its own chain valid then.
  if (!authority_chain(token.get(), authority, static_cast<std::time_t>(*at)))
    return refused(text_timestamp_not_valid_then);
  return std::optional<std::time_t>{static_cast<std::time_t>(*at)};
}

}  // namespace platform::posix
