/*
 * Turns certificates into the facts the publisher rule weighs, and turns the trust status of a
 * built chain into one refusal or none. check_publisher_certificate runs certificate_facts over
 * the chain and leaves the verdict on the collected list to check_publisher_chain. The facts come
 * from each certificate's own key usages, subject and public key. check_chain_status stands apart
 * from that path and looks only at the policy error and the chain's status bits. Nothing is kept
 * between calls, and what the system allocates while decoding or encoding is held by a LocalMemory
 * owner.
 */
#include "platform/signature/win32/publisher_trust.hpp"

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/signature/publisher_rule.hpp"
#include "platform/signature/texts.hpp"
#include "platform/signature/win32/trust_error_text.hpp"
#include "platform/win32/owner.hpp"
#include "platform/win32/utf16.hpp"

namespace platform::win32 {
namespace {

bool allows_digital_signatures(PCCERT_CONTEXT certificate) {
  // One byte is enough, since the digital signature bit lies in the first byte of the key usage
  // bits.
  BYTE usage = 0;
  // FALSE: the certificate sets no key usage, and so does not limit it.
  if (!CertGetIntendedKeyUsage(X509_ASN_ENCODING, certificate->pCertInfo, &usage, 1)) return true;
  return (usage & CERT_DIGITAL_SIGNATURE_KEY_USAGE) != 0;
}

}  // namespace

Result<void, SignatureProblem> check_chain_status(const CERT_CHAIN_CONTEXT* chain, DWORD policy_error,
                                                  SignatureFailure failure, bool& wrong_usage, DWORD judged) {
  const auto refused = [&](HRESULT error) { return SignatureProblem{failure, trust_error_text(error)}; };
  if (chain == nullptr) return refused(CERT_E_CHAINING);
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  // Set ahead of the refusals below, so the caller can read it even when one of them returns; a
  // null chain returns before it is written.
  wrong_usage = policy_error == static_cast<DWORD>(CERT_E_WRONG_USAGE) || (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0;
  if (policy_error != 0 && !wrong_usage) return refused(static_cast<HRESULT>(policy_error));
  // With status 0x11 (not time valid 0x1, wrong usage 0x10) and nothing judged, 0x1 is left and
  // the chain is refused as expired; with 0x1 in `judged`, 0 is left and it passes.
  const DWORD trust = status & ~(static_cast<DWORD>(CERT_TRUST_IS_NOT_VALID_FOR_USAGE) | judged);
  // The order picks the wording when several bits are set: an untrusted root is named before an
  // expired certificate, and whatever else remains falls to the general chaining error.
  if ((trust & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0) return refused(CERT_E_UNTRUSTEDROOT);
  if ((trust & CERT_TRUST_IS_NOT_TIME_VALID) != 0) return refused(CERT_E_EXPIRED);
  if (trust != CERT_TRUST_NO_ERROR) return refused(CERT_E_CHAINING);
  return {};
}

std::optional<std::string> common_name(PCCERT_CONTEXT certificate) {
  CERT_NAME_INFO* name = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_UNICODE_NAME, certificate->pCertInfo->Subject.pbData,
                           certificate->pCertInfo->Subject.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &name, &size))
    return std::nullopt;
  LocalMemory<void> owner(name);
  std::optional<std::wstring> found;
  // Counted over all the RDNs, so two common names within one RDN are as ambiguous as two in
  // separate ones.
  int count = 0;
  for (DWORD i = 0; i < name->cRDN; ++i) {
    const CERT_RDN& rdn = name->rgRDN[i];
    for (DWORD j = 0; j < rdn.cRDNAttr; ++j) {
      const CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[j];
      if (attribute.pszObjId == nullptr || std::strcmp(attribute.pszObjId, szOID_COMMON_NAME) != 0) continue;
      ++count;
      // The Unicode decoding gives UTF-16 with its length in bytes: 8 bytes make 4 characters.
      std::wstring value(reinterpret_cast<const wchar_t*>(attribute.Value.pbData),
                         attribute.Value.cbData / sizeof(wchar_t));
      // Wine counts the terminator, Windows does not. Only that one is dropped: a NUL
      // inside the name keeps it from matching, rather than cutting it short.
      if (!value.empty() && value.back() == L'\0') value.pop_back();
      found = std::move(value);
    }
  }
  // A count of one also guarantees that `found` holds a value for the next line.
  if (count != 1) return std::nullopt;
  return utf16_to_utf8_lossy(*found);
}

std::optional<std::string> public_key_digest(PCCERT_CONTEXT certificate) {
  BYTE* der = nullptr;
  DWORD length = 0;
  if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &certificate->pCertInfo->SubjectPublicKeyInfo,
                           CRYPT_ENCODE_ALLOC_FLAG, nullptr, &der, &length))
    return std::nullopt;
  LocalMemory<void> owner(der);
  std::array<BYTE, 32> digest{};
  // Goes in as the room in the buffer and comes back as the bytes written, hence the comparison
  // after the call.
  DWORD digest_length = digest.size();
  if (!CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, der, length, digest.data(), &digest_length) ||
      digest_length != digest.size())
    return std::nullopt;
  return pin_text(digest);
}

CertificateFacts certificate_facts(PCCERT_CONTEXT certificate) {
  CertificateFacts facts;
  const CERT_INFO* info = certificate->pCertInfo;
  const CERT_EXTENSION* extension = CertFindExtension(szOID_ENHANCED_KEY_USAGE, info->cExtension, info->rgExtension);
  CERT_ENHKEY_USAGE* usage = nullptr;
  DWORD size = 0;
  if (extension != nullptr &&
      CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ENHANCED_KEY_USAGE, extension->Value.pbData, extension->Value.cbData,
                          CRYPT_DECODE_ALLOC_FLAG, nullptr, &usage, &size)) {
    LocalMemory<CERT_ENHKEY_USAGE> owner(usage);
    // Emplaced before the loop, so that an extension listing no usage gives an empty list; the
    // field stays unset only when the extension is absent.
    facts.extended_key_usage.emplace();
    facts.extended_key_usage_critical = extension->fCritical != FALSE;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
      facts.extended_key_usage->push_back(usage->rgpszUsageIdentifier[i]);
  } else if (extension != nullptr) {
    // An extension that does not decode limits the certificate to nothing.
    facts.extended_key_usage.emplace();
  }
  facts.allows_digital_signatures = allows_digital_signatures(certificate);
  facts.common_name = common_name(certificate);
  facts.key_pin = public_key_digest(certificate).value_or("");
  return facts;
}

Result<void, SignatureProblem> check_publisher_certificate(std::span<const PCCERT_CONTEXT> chain,
                                                           const Publisher& publisher) {
  std::vector<CertificateFacts> facts;
  if (!chain.empty() && chain.front() != nullptr) {
    // One entry for each certificate, in chain order, so that a position in `facts` is the same
    // position in `chain`; a missing CA still takes its place.
    for (PCCERT_CONTEXT certificate : chain) {
      if (certificate != nullptr) {
        facts.push_back(certificate_facts(certificate));
        continue;
      }
      // A CA the system did not hand over allows nothing.
      facts.emplace_back().extended_key_usage.emplace();
    }
  }
  return check_publisher_chain(facts, publisher);
}

}  // namespace platform::win32
