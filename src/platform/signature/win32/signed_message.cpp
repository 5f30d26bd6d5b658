/*
 * Checks one CMS signer in steps that feed each other. digest_algorithm comes first, as its name
 * for the algorithm goes into digest_of, signed_digest and verify_with_key. signed_digest ties the
 * signature to the content and returns the digest that verify_with_key then tests against the
 * signer's public key. build_chain answers the separate question of whether the system trusts that
 * certificate, and chain_elements lists the chain it produced. Input that cannot be read is mostly
 * reported as damaged and a mismatch as altered, while build_chain reports the failure its caller
 * chose.
 */
#include "platform/signature/win32/signed_message.hpp"

#include <cstring>
#include <utility>

#include "platform/error_text.hpp"
#include "platform/signature/texts.hpp"
#include "platform/signature/win32/publisher_trust.hpp"
#include "platform/win32/owner.hpp"

namespace platform::win32 {
namespace {

// The details of the failures, in one place.
constexpr const char* text_key_algorithm = "the signer's key is neither RSA nor ECDSA";
// Also given when the attribute is there but has no single value, or its value does not decode.
constexpr const char* text_no_message_digest = "its signed attributes hold no message digest";

// CNG takes an ECDSA signature as r and s side by side, each as wide as the curve's
// coordinates, which the certificate's uncompressed point (0x04, x, y) shows.
std::optional<std::vector<BYTE>> ecdsa_signature(const std::vector<BYTE>& der, const CERT_PUBLIC_KEY_INFO& key) {
  const CRYPT_BIT_BLOB& point = key.PublicKey;
  // A compressed point starts with 0x02 or 0x03 and is turned away here; an uncompressed one has
  // an odd length, one byte of form and two equal coordinates.
  if (point.cbData < 3 || point.pbData[0] != 0x04 || point.cbData % 2 != 1) return std::nullopt;
  // A P-256 point has 65 bytes, so the width is (65 - 1) / 2 = 32 and the signature 64 bytes.
  const std::size_t width = (point.cbData - 1) / 2;
  CERT_ECC_SIGNATURE* parts = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ECC_SIGNATURE, der.data(), static_cast<DWORD>(der.size()),
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &parts, &size))
    return std::nullopt;
  LocalMemory<CERT_ECC_SIGNATURE> owner(parts);
  // Zero-filled, so an integer shorter than the width keeps its leading zeros.
  std::vector<BYTE> out(2 * width, 0);
  // The decoded integers are little-endian; CNG wants them big-endian.
  for (const auto& [blob, at] : {std::pair{parts->r, std::size_t{0}}, std::pair{parts->s, width}}) {
    // DER puts a zero byte before an integer whose top bit is set, and in little-endian order it
    // comes last. Without trimming it, a 33-byte r on a 32-byte curve would be refused by the
    // width check below.
    DWORD length = blob.cbData;
    while (length > 0 && blob.pbData[length - 1] == 0) --length;
    if (length > width) return std::nullopt;
    // For s with width 32 and 31 significant bytes, byte 0 goes to out[63] and byte 30 to out[33],
    // while out[32] stays zero.
    for (DWORD i = 0; i < length; ++i) out[at + width - 1 - i] = blob.pbData[i];
  }
  return out;
}

}  // namespace

// Compares object identifiers, so SHA-1 or an unknown algorithm yields null. The names returned
// are constants that the caller does not free.
const wchar_t* digest_algorithm(const CMSG_SIGNER_INFO& signer) {
  const char* algorithm = signer.HashAlgorithm.pszObjId;
  if (algorithm == nullptr) return nullptr;
  if (std::strcmp(algorithm, szOID_NIST_sha256) == 0) return BCRYPT_SHA256_ALGORITHM;
  if (std::strcmp(algorithm, szOID_NIST_sha384) == 0) return BCRYPT_SHA384_ALGORITHM;
  if (std::strcmp(algorithm, szOID_NIST_sha512) == 0) return BCRYPT_SHA512_ALGORITHM;
  return nullptr;
}

std::vector<BYTE> digest_of(const wchar_t* algorithm, const BYTE* data, std::size_t size) {
  Hash hash(algorithm);
  if (!hash.ok() || !hash.add(data, size)) return {};
  return hash.finish();
}

// `content` is already the digest of the content, made by the caller, and not the content itself.
Result<std::vector<BYTE>, SignatureProblem> signed_digest(const CMSG_SIGNER_INFO& signer, const wchar_t* algorithm,
                                                          const std::vector<BYTE>& content,
                                                          std::span<const BYTE> raw_attributes) {
  // Without signed attributes the signature covers the content's digest directly, and
  // `raw_attributes` plays no part.
  if (signer.AuthAttrs.cAttr == 0) return content;
  const CRYPT_ATTRIBUTE* message_digest = nullptr;
  for (DWORD i = 0; i < signer.AuthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = signer.AuthAttrs.rgAttr[i];
    if (attribute.pszObjId != nullptr && std::strcmp(attribute.pszObjId, szOID_RSA_messageDigest) == 0)
      message_digest = &attribute;
  }
  if (message_digest == nullptr || message_digest->cValue != 1)
    return SignatureProblem{SignatureFailure::damaged, text_no_message_digest};
  CRYPT_DATA_BLOB* stated = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(message_encoding, X509_OCTET_STRING, message_digest->rgValue[0].pbData,
                           message_digest->rgValue[0].cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &stated, &size))
    return SignatureProblem{SignatureFailure::damaged, text_no_message_digest};
  LocalMemory<CRYPT_DATA_BLOB> stated_owner(stated);
  // The signature covers only the attributes, so this comparison is what binds it to the content.
  // Lengths are compared first, which keeps memcmp within both buffers.
  if (stated->cbData != content.size() || std::memcmp(stated->pbData, content.data(), content.size()) != 0)
    return SignatureProblem{SignatureFailure::altered, {}};
  if (!raw_attributes.empty()) {
    std::vector<BYTE> as_set(raw_attributes.begin(), raw_attributes.end());
    // CMS carries the attributes under the tag [0] but signs them under the tag of a SET, 0x31.
    // Only this first byte differs; the length and the attributes stay as carried. It is changed
    // in a copy, as the span is read-only.
    as_set[0] = 0x31;
    return digest_of(algorithm, as_set.data(), as_set.size());
  }
  BYTE* attributes = nullptr;
  DWORD attributes_size = 0;
  // Without the carried bytes the DER is rebuilt from the decoded attributes; this encoding
  // already starts with the SET tag, so nothing is replaced.
  if (!CryptEncodeObjectEx(message_encoding, PKCS_ATTRIBUTES, &signer.AuthAttrs, CRYPT_ENCODE_ALLOC_FLAG, nullptr, &attributes,
                           &attributes_size))
    return SignatureProblem{SignatureFailure::damaged, last_error_text()};
  LocalMemory<BYTE> attributes_owner(attributes);
  return digest_of(algorithm, attributes, attributes_size);
}

Result<void, SignatureProblem> verify_with_key(PCCERT_CONTEXT signer, const wchar_t* algorithm,
                                               const std::vector<BYTE>& digest, const std::vector<BYTE>& signature) {
  // The kind of key is taken from the certificate, and it decides both the padding and the
  // signature format below.
  const char* key_algorithm = signer->pCertInfo->SubjectPublicKeyInfo.Algorithm.pszObjId;
  const bool rsa = key_algorithm != nullptr && std::strcmp(key_algorithm, szOID_RSA_RSA) == 0;
  const bool ecdsa = key_algorithm != nullptr && std::strcmp(key_algorithm, szOID_ECC_PUBLIC_KEY) == 0;
  if (!rsa && !ecdsa) return SignatureProblem{SignatureFailure::damaged, text_key_algorithm};
  KeyHandle key;
  if (!CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, &signer->pCertInfo->SubjectPublicKeyInfo, 0, nullptr, key.put()))
    return SignatureProblem{SignatureFailure::damaged, last_error_text()};
  NTSTATUS status;
  if (rsa) {
    // PKCS#1 padding embeds the identifier of the digest algorithm, so `algorithm` must be the one
    // that made `digest`, or a genuine signature fails.
    BCRYPT_PKCS1_PADDING_INFO padding{algorithm};
    status = BCryptVerifySignature(key.get(), &padding, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
                                   const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()),
                                   BCRYPT_PAD_PKCS1);
  } else {
    // A signature that does not even decode verifies as little as a wrong one.
    const auto raw = ecdsa_signature(signature, signer->pCertInfo->SubjectPublicKeyInfo);
    status = raw ? BCryptVerifySignature(key.get(), nullptr, const_cast<PUCHAR>(digest.data()),
                                         static_cast<ULONG>(digest.size()), const_cast<PUCHAR>(raw->data()),
                                         static_cast<ULONG>(raw->size()), 0)
                 : -1;
  }
  // Only zero is success. The -1 of an undecodable ECDSA signature and any error of the
  // verification call end here as altered, too.
  if (status != 0) return SignatureProblem{SignatureFailure::altered, {}};
  return {};
}

Result<void, SignatureProblem> build_chain(PCCERT_CONTEXT certificate, HCERTSTORE carried, LPCSTR usage,
                                           const FILETIME* at, SignatureFailure failure, CertificateChain& chain,
                                           bool& wrong_usage) {
  // The chain parameters only point to this array, so it has to live until the chain has been
  // built.
  LPSTR usages[] = {const_cast<LPSTR>(usage)};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  // A null engine means the default one, and `carried` only adds certificates to search for
  // issuers. The chain lands in the caller's owner, where it stays even if a later step refuses
  // it.
  if (!CertGetCertificateChain(nullptr, certificate, const_cast<FILETIME*>(at), carried, &parameters,
                               CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, chain.put()))
    return SignatureProblem{failure, last_error_text()};
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // Success of this call means only that the policy could be evaluated; its verdict is in
  // status.dwError, which check_chain_status weighs next.
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, chain.get(), &policy, &status))
    return SignatureProblem{failure, last_error_text()};
  TRY(check_chain_status(chain.get(), status.dwError, failure, wrong_usage));
  // After a success the first simple chain therefore has at least one element, and chain_elements
  // does not come back empty.
  if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0)
    return SignatureProblem{failure, text_signer_certificate_missing};
  return {};
}

// The contexts are borrowed, not duplicated: they are valid only while `chain` holds its chain,
// and the caller must not free them.
std::vector<PCCERT_CONTEXT> chain_elements(const CertificateChain& chain) {
  std::vector<PCCERT_CONTEXT> elements;
  if (!chain || chain->cChain == 0) return elements;
  // The first simple chain is the one that starts at the end certificate; others would be joined
  // to it through trust lists and are not listed.
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  for (DWORD i = 0; i < simple->cElement; ++i) elements.push_back(simple->rgpElement[i]->pCertContext);
  return elements;
}

}  // namespace platform::win32
