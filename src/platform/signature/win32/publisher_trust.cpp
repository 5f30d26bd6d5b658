#include "platform/signature/win32/publisher_trust.hpp"

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/signature/texts.hpp"
#include "platform/signature/win32/trust_error_text.hpp"
#include "platform/win32/local_memory.hpp"
#include "platform/win32/utf16.hpp"

namespace platform::win32 {
namespace {

// The details of the failures, in one place.
constexpr const char* text_no_signer = "the signer's certificate is missing";

// Whether the certificate's extended key usage extension allows code signing (or, when
// `any_purpose`, names any purpose); `without` when it has no such extension.
bool allows_code_signing(PCCERT_CONTEXT certificate, bool without, bool any_purpose) {
  DWORD size = 0;
  if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size) || size == 0)
    return without;
  std::vector<BYTE> buffer(size);
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  if (!CertGetEnhancedKeyUsage(certificate, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage, &size)) return false;
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
    if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_CODE_SIGNING) == 0) return true;
    if (any_purpose && std::strcmp(usage->rgpszUsageIdentifier[i], szOID_ANY_ENHANCED_KEY_USAGE) == 0) return true;
  }
  return false;
}

bool allows_digital_signatures(PCCERT_CONTEXT certificate) {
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
  wrong_usage = policy_error == static_cast<DWORD>(CERT_E_WRONG_USAGE) || (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0;
  if (policy_error != 0 && !wrong_usage) return refused(static_cast<HRESULT>(policy_error));
  const DWORD trust = status & ~(static_cast<DWORD>(CERT_TRUST_IS_NOT_VALID_FOR_USAGE) | judged);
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
  int count = 0;
  for (DWORD i = 0; i < name->cRDN; ++i) {
    const CERT_RDN& rdn = name->rgRDN[i];
    for (DWORD j = 0; j < rdn.cRDNAttr; ++j) {
      const CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[j];
      if (attribute.pszObjId == nullptr || std::strcmp(attribute.pszObjId, szOID_COMMON_NAME) != 0) continue;
      ++count;
      std::wstring value(reinterpret_cast<const wchar_t*>(attribute.Value.pbData),
                         attribute.Value.cbData / sizeof(wchar_t));
      // Wine counts the terminator, Windows does not. Only that one is dropped: a NUL
      // inside the name keeps it from matching, rather than cutting it short.
      if (!value.empty() && value.back() == L'\0') value.pop_back();
      found = std::move(value);
    }
  }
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
    facts.extended_key_usage.emplace();
    facts.extended_key_usage_critical = extension->fCritical != FALSE;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
      facts.extended_key_usage->push_back(usage->rgpszUsageIdentifier[i]);
  } else if (extension != nullptr) {
    // An extension that does not decode limits the certificate to nothing.
    facts.extended_key_usage.emplace();
  }
  facts.key_pin = public_key_digest(certificate).value_or("");
  return facts;
}

Result<void, SignatureProblem> check_publisher_certificate(std::span<const PCCERT_CONTEXT> chain,
                                                           const Publisher& publisher) {
  if (chain.empty() || chain.front() == nullptr) return SignatureProblem{SignatureFailure::untrusted, text_no_signer};
  PCCERT_CONTEXT signer = chain.front();
  if (!allows_digital_signatures(signer))
    return SignatureProblem{SignatureFailure::untrusted, text_no_digital_signature};
  // Only the extension itself: without one the system treats a certificate as good
  // for every purpose, and ours must have been issued for code signing.
  if (!allows_code_signing(signer, false, false))
    return SignatureProblem{SignatureFailure::untrusted, text_no_code_signing};
  // The CAs above it, as the system's chain engine asked for code signing judges
  // them (Wine's does not): one that carries an extended key usage must allow it.
  for (std::size_t i = 1; i < chain.size(); ++i)
    if (chain[i] == nullptr || !allows_code_signing(chain[i], true, true))
      return SignatureProblem{SignatureFailure::untrusted, text_ca_no_code_signing};

  if (!publisher.keys.empty()) {
    const bool pinned = std::any_of(chain.begin(), chain.end(), [&](PCCERT_CONTEXT certificate) {
      const std::optional<std::string> digest =
          certificate != nullptr ? public_key_digest(certificate) : std::nullopt;
      return digest && std::find(publisher.keys.begin(), publisher.keys.end(), *digest) != publisher.keys.end();
    });
    if (!pinned) return SignatureProblem{SignatureFailure::untrusted, text_not_pinned};
  }

  const std::optional<std::string> name = common_name(signer);
  if (!name || *name != publisher.name) return SignatureProblem{SignatureFailure::wrong_publisher, name.value_or("")};
  return {};
}

}  // namespace platform::win32
