// A detached CMS signature checked with the system's own cryptography, which keeps
// the executable small: CryptMsg decodes the message and holds its certificates,
// CNG hashes the signed bytes as they are read from the caller's handle and checks
// the signature with the signer's key, and the system builds the signer's chain for
// code signing before the publisher rule (publisher_trust.hpp).
//
// The digest is ours rather than CryptMsg's: CryptMsg takes detached content in
// pieces on Windows, but Wine's takes it only in one piece, which would hold a whole
// archive in memory.
//
// A signature may carry one RFC 3161 timestamp token (id-aa-timeStampToken over the
// signer's signature value): it counts only when its own signature verifies, its
// authority's chain is trusted now for time-stamping and the authority's certificate
// carries that usage alone and critical, as RFC 3161 asks, and its imprint is the
// digest of this signature value; the signer's chain is then judged at its time.
#include "platform/signature/detached_signature.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/result.hpp"
#include "platform/signature/signed_release.hpp"
#include "platform/signature/texts.hpp"
#include "platform/win32/local_memory.hpp"
#include "platform/signature/win32/publisher_trust.hpp"

namespace platform {
namespace {

// The details of the failures, in one place.
constexpr const char* text_key_algorithm = "the signer's key is neither RSA nor ECDSA";
constexpr const char* text_no_message_digest = "its signed attributes hold no message digest";

constexpr const char* oid_timestamp_token = "1.2.840.113549.1.9.16.2.14";
constexpr const char* oid_tst_info = "1.2.840.113549.1.9.16.1.4";

constexpr DWORD encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr std::size_t piece_size = 64 * 1024;

class Message {
 public:
  // `flags`: CMSG_DETACHED_FLAG for a signature over content held elsewhere.
  explicit Message(DWORD flags = CMSG_DETACHED_FLAG)
      : handle_(CryptMsgOpenToDecode(encoding, flags, 0, 0, nullptr, nullptr)) {}
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  ~Message() {
    if (handle_ != nullptr) CryptMsgClose(handle_);
  }
  [[nodiscard]] HCRYPTMSG get() const { return handle_; }

  [[nodiscard]] std::optional<DWORD> number(DWORD parameter) const {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!CryptMsgGetParam(handle_, parameter, 0, &value, &size)) return std::nullopt;
    return value;
  }
  [[nodiscard]] std::vector<BYTE> bytes(DWORD parameter) const {
    DWORD size = 0;
    if (!CryptMsgGetParam(handle_, parameter, 0, nullptr, &size)) return {};
    std::vector<BYTE> out(size);
    if (!CryptMsgGetParam(handle_, parameter, 0, out.data(), &size)) return {};
    out.resize(size);
    return out;
  }

 private:
  HCRYPTMSG handle_;
};

class Store {
 public:
  explicit Store(HCERTSTORE handle) : handle_(handle) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() {
    if (handle_ != nullptr) CertCloseStore(handle_, 0);
  }
  [[nodiscard]] HCERTSTORE get() const { return handle_; }

 private:
  HCERTSTORE handle_;
};

struct Certificate {
  PCCERT_CONTEXT context = nullptr;
  Certificate() = default;
  explicit Certificate(PCCERT_CONTEXT c) : context(c) {}
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;
  ~Certificate() {
    if (context != nullptr) CertFreeCertificateContext(context);
  }
};

struct Chain {
  PCCERT_CHAIN_CONTEXT context = nullptr;
  Chain() = default;
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  ~Chain() {
    if (context != nullptr) CertFreeCertificateChain(context);
  }
};

// A CNG hash of one algorithm.
class Hash {
 public:
  explicit Hash(const wchar_t* algorithm) {
    if (BCryptOpenAlgorithmProvider(&algorithm_, algorithm, nullptr, 0) != 0) algorithm_ = nullptr;
    if (algorithm_ != nullptr && BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) != 0) hash_ = nullptr;
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  ~Hash() {
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
    if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  [[nodiscard]] bool ok() const { return hash_ != nullptr; }
  bool add(const BYTE* data, std::size_t size) {
    return BCryptHashData(hash_, const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0) == 0;
  }
  [[nodiscard]] std::vector<BYTE> finish() {
    DWORD length = 0, got = 0;
    if (BCryptGetProperty(hash_, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0) != 0)
      return {};
    std::vector<BYTE> digest(length);
    if (BCryptFinishHash(hash_, digest.data(), length, 0) != 0) return {};
    return digest;
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

// The CNG name of the signer's digest algorithm; only SHA-256 and stronger.
const wchar_t* digest_algorithm(const CMSG_SIGNER_INFO& signer) {
  const char* algorithm = signer.HashAlgorithm.pszObjId;
  if (algorithm == nullptr) return nullptr;
  if (std::strcmp(algorithm, szOID_NIST_sha256) == 0) return BCRYPT_SHA256_ALGORITHM;
  if (std::strcmp(algorithm, szOID_NIST_sha384) == 0) return BCRYPT_SHA384_ALGORITHM;
  if (std::strcmp(algorithm, szOID_NIST_sha512) == 0) return BCRYPT_SHA512_ALGORITHM;
  return nullptr;
}

// The digest of the signed bytes, read through the caller's handle.
Result<std::vector<BYTE>, SignatureProblem> content_digest(const wchar_t* algorithm, const SharedFile& file,
                                                           std::uint64_t length) {
  Hash hash(algorithm);
  if (!hash.ok()) return SignatureProblem{SignatureFailure::damaged, text_weak_digest};
  std::vector<BYTE> piece(piece_size);
  for (std::uint64_t position = 0; position < length;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), length - position));
    const Result<std::size_t> read = file.read_at(position, piece.data(), want);
    if (!read) return SignatureProblem{SignatureFailure::unreadable, read.error().text()};
    // A file that shrank while being checked is not the file that was signed.
    if (read.value() == 0) return SignatureProblem{SignatureFailure::altered, {}};
    hash.add(piece.data(), read.value());
    position += read.value();
  }
  return hash.finish();
}

std::vector<BYTE> digest_of(const wchar_t* algorithm, const BYTE* data, std::size_t size) {
  Hash hash(algorithm);
  if (!hash.ok() || !hash.add(data, size)) return {};
  return hash.finish();
}

// What the signature was made over: the content's digest itself, or, when the signer
// added signed attributes, the digest of their DER, which must hold the content's.
// `raw_attributes`, when given, is their DER as the signature carries it ([0]
// IMPLICIT): hashed as it stands (as a SET), never re-encoded from the decoded form,
// in which the system may not keep every attribute's type exactly (the release's
// attributes have object identifiers of 128-bit arcs).
Result<std::vector<BYTE>, SignatureProblem> signed_digest(const CMSG_SIGNER_INFO& signer, const wchar_t* algorithm,
                                                          const std::vector<BYTE>& content,
                                                          std::span<const BYTE> raw_attributes = {}) {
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
  if (!CryptDecodeObjectEx(encoding, X509_OCTET_STRING, message_digest->rgValue[0].pbData,
                           message_digest->rgValue[0].cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &stated, &size))
    return SignatureProblem{SignatureFailure::damaged, text_no_message_digest};
  win32::LocalMemory<CRYPT_DATA_BLOB> stated_owner(stated);
  if (stated->cbData != content.size() || std::memcmp(stated->pbData, content.data(), content.size()) != 0)
    return SignatureProblem{SignatureFailure::altered, {}};
  if (!raw_attributes.empty()) {
    std::vector<BYTE> as_set(raw_attributes.begin(), raw_attributes.end());
    as_set[0] = 0x31;
    return digest_of(algorithm, as_set.data(), as_set.size());
  }
  BYTE* attributes = nullptr;
  DWORD attributes_size = 0;
  if (!CryptEncodeObjectEx(encoding, PKCS_ATTRIBUTES, &signer.AuthAttrs, CRYPT_ENCODE_ALLOC_FLAG, nullptr, &attributes,
                           &attributes_size))
    return SignatureProblem{SignatureFailure::damaged, last_error_text()};
  win32::LocalMemory<BYTE> attributes_owner(attributes);
  return digest_of(algorithm, attributes, attributes_size);
}

// CNG takes an ECDSA signature as r and s side by side, each as wide as the curve's
// coordinates, which the certificate's uncompressed point (0x04, x, y) shows.
std::optional<std::vector<BYTE>> ecdsa_signature(const std::vector<BYTE>& der, const CERT_PUBLIC_KEY_INFO& key) {
  const CRYPT_BIT_BLOB& point = key.PublicKey;
  if (point.cbData < 3 || point.pbData[0] != 0x04 || point.cbData % 2 != 1) return std::nullopt;
  const std::size_t width = (point.cbData - 1) / 2;
  CERT_ECC_SIGNATURE* parts = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ECC_SIGNATURE, der.data(), static_cast<DWORD>(der.size()),
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &parts, &size))
    return std::nullopt;
  win32::LocalMemory<CERT_ECC_SIGNATURE> owner(parts);
  std::vector<BYTE> out(2 * width, 0);
  // The decoded integers are little-endian; CNG wants them big-endian.
  for (const auto& [blob, at] : {std::pair{parts->r, std::size_t{0}}, std::pair{parts->s, width}}) {
    DWORD length = blob.cbData;
    while (length > 0 && blob.pbData[length - 1] == 0) --length;
    if (length > width) return std::nullopt;
    for (DWORD i = 0; i < length; ++i) out[at + width - 1 - i] = blob.pbData[i];
  }
  return out;
}

Result<void, SignatureProblem> verify_with_key(PCCERT_CONTEXT signer, const wchar_t* algorithm,
                                               const std::vector<BYTE>& digest, const std::vector<BYTE>& signature) {
  const char* key_algorithm = signer->pCertInfo->SubjectPublicKeyInfo.Algorithm.pszObjId;
  const bool rsa = key_algorithm != nullptr && std::strcmp(key_algorithm, szOID_RSA_RSA) == 0;
  const bool ecdsa = key_algorithm != nullptr && std::strcmp(key_algorithm, szOID_ECC_PUBLIC_KEY) == 0;
  if (!rsa && !ecdsa) return SignatureProblem{SignatureFailure::damaged, text_key_algorithm};
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, &signer->pCertInfo->SubjectPublicKeyInfo, 0, nullptr, &key))
    return SignatureProblem{SignatureFailure::damaged, last_error_text()};
  NTSTATUS status;
  if (rsa) {
    BCRYPT_PKCS1_PADDING_INFO padding{algorithm};
    status = BCryptVerifySignature(key, &padding, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
                                   const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()),
                                   BCRYPT_PAD_PKCS1);
  } else {
    // A signature that does not even decode verifies as little as a wrong one.
    const auto raw = ecdsa_signature(signature, signer->pCertInfo->SubjectPublicKeyInfo);
    status = raw ? BCryptVerifySignature(key, nullptr, const_cast<PUCHAR>(digest.data()),
                                         static_cast<ULONG>(digest.size()), const_cast<PUCHAR>(raw->data()),
                                         static_cast<ULONG>(raw->size()), 0)
                 : -1;
  }
  BCryptDestroyKey(key);
  if (status != 0) return SignatureProblem{SignatureFailure::altered, {}};
  return {};
}

// The chain the system builds for `certificate` from its roots and what the
// signature carried, for `usage`, with no network access and no revocation check, as
// the setup program's Authenticode check is; at `at` when given, else now. Refused
// as `failure` by the base policy's verdict and the chain's own trust status
// (win32::check_chain_status), a usage the chain does not allow told in `wrong_usage`.
Result<void, SignatureProblem> build_chain(PCCERT_CONTEXT certificate, HCERTSTORE carried, LPCSTR usage,
                                           const FILETIME* at, SignatureFailure failure, Chain& chain,
                                           bool& wrong_usage) {
  LPSTR usages[] = {const_cast<LPSTR>(usage)};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  if (!CertGetCertificateChain(nullptr, certificate, const_cast<FILETIME*>(at), carried, &parameters,
                               CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &chain.context))
    return SignatureProblem{failure, last_error_text()};
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, chain.context, &policy, &status))
    return SignatureProblem{failure, last_error_text()};
  TRY(win32::check_chain_status(chain.context, status.dwError, failure, wrong_usage));
  if (chain.context->cChain == 0 || chain.context->rgpChain[0]->cElement == 0)
    return SignatureProblem{failure, text_signer_certificate_missing};
  return {};
}

// The signer's unsigned attributes: none, or one timestamp token, whose DER this gives.
Result<std::optional<std::vector<BYTE>>, SignatureProblem> timestamp_token(const CMSG_SIGNER_INFO& signer) {
  if (signer.UnauthAttrs.cAttr == 0) return std::optional<std::vector<BYTE>>{};
  DWORD tokens = 0;
  std::optional<std::vector<BYTE>> token;
  for (DWORD i = 0; i < signer.UnauthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = signer.UnauthAttrs.rgAttr[i];
    if (attribute.pszObjId == nullptr || std::strcmp(attribute.pszObjId, oid_timestamp_token) != 0)
      return SignatureProblem{SignatureFailure::damaged, text_unsigned_attributes};
    tokens += attribute.cValue;
    if (attribute.cValue > 0)
      token.emplace(attribute.rgValue[0].pbData, attribute.rgValue[0].pbData + attribute.rgValue[0].cbData);
  }
  if (tokens > 1) return SignatureProblem{SignatureFailure::damaged, text_two_timestamps};
  if (tokens == 0) return SignatureProblem{SignatureFailure::damaged, text_unsigned_attributes};
  return token;
}

SignatureProblem timestamp_refused(std::string detail) {
  return {SignatureFailure::untrusted_timestamp, std::move(detail)};
}

// One DER element of the given tag at the front of `rest`: its content, and `rest`
// moves past it.
std::optional<std::span<const BYTE>> der_element(std::span<const BYTE>& rest, BYTE tag) {
  if (rest.size() < 2 || rest[0] != tag) return std::nullopt;
  std::size_t length = rest[1], header = 2;
  if ((length & 0x80) != 0) {
    const std::size_t bytes = length & 0x7F;
    if (bytes == 0 || bytes > 4 || rest.size() < 2 + bytes) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | rest[2 + i];
    header = 2 + bytes;
  }
  if (rest.size() - header < length) return std::nullopt;
  const std::span<const BYTE> content = rest.subspan(header, length);
  rest = rest.subspan(header + length);
  return content;
}

// What a token's TSTInfo says: the imprint's algorithm and digest, and the time.
struct TimestampInfo {
  const wchar_t* algorithm = nullptr;  // null: not SHA-256 or stronger
  std::vector<BYTE> digest;
  FILETIME time{};
};

// TSTInfo ::= SEQUENCE { version INTEGER (1), policy OID, messageImprint SEQUENCE {
// AlgorithmIdentifier, OCTET STRING }, serialNumber INTEGER, genTime GeneralizedTime, ... }
std::optional<TimestampInfo> parse_tst_info(std::span<const BYTE> der) {
  const auto info = der_element(der, 0x30);
  if (!info || !der.empty()) return std::nullopt;
  std::span<const BYTE> fields = *info;
  const auto version = der_element(fields, 0x02);
  if (!version || version->size() != 1 || (*version)[0] != 1 || !der_element(fields, 0x06)) return std::nullopt;
  auto imprint = der_element(fields, 0x30);
  if (!imprint) return std::nullopt;
  auto algorithm = der_element(*imprint, 0x30);
  const auto digest = der_element(*imprint, 0x04);
  if (!algorithm || !digest || !imprint->empty()) return std::nullopt;
  const auto oid = der_element(*algorithm, 0x06);
  if (!oid || !(algorithm->empty() || (algorithm->size() == 2 && (*algorithm)[0] == 0x05 && (*algorithm)[1] == 0)))
    return std::nullopt;
  TimestampInfo out;
  static constexpr BYTE sha2[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02};
  if (oid->size() == sizeof sha2 + 1 && std::memcmp(oid->data(), sha2, sizeof sha2) == 0) {
    const BYTE which = (*oid)[sizeof sha2];
    out.algorithm = which == 1   ? BCRYPT_SHA256_ALGORITHM
                    : which == 2 ? BCRYPT_SHA384_ALGORITHM
                    : which == 3 ? BCRYPT_SHA512_ALGORITHM
                                 : nullptr;
  }
  out.digest.assign(digest->begin(), digest->end());
  if (!der_element(fields, 0x02)) return std::nullopt;
  const auto time = der_element(fields, 0x18);
  // YYYYMMDDHHMMSS, an optional fraction, Z.
  if (!time || time->size() < 15 || time->back() != 'Z') return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<WORD> {
    WORD value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if ((*time)[i] < '0' || (*time)[i] > '9') return std::nullopt;
      value = static_cast<WORD>(value * 10 + ((*time)[i] - '0'));
    }
    return value;
  };
  const auto year = number(0, 4), month = number(4, 2), day = number(6, 2), hour = number(8, 2),
             minute = number(10, 2), second = number(12, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (time->size() > 15 && (*time)[14] != '.') return std::nullopt;
  SYSTEMTIME system{};
  system.wYear = *year;
  system.wMonth = *month;
  system.wDay = *day;
  system.wHour = *hour;
  system.wMinute = *minute;
  system.wSecond = *second;
  if (!SystemTimeToFileTime(&system, &out.time)) return std::nullopt;
  return out;
}

// The authority's chain, trusted now for time-stamping, and its certificate's extended
// key usage: time-stamping alone, and critical.
Result<void, SignatureProblem> check_authority(PCCERT_CONTEXT authority, HCERTSTORE carried) {
  Chain chain;
  bool wrong_usage = false;
  TRY(build_chain(authority, carried, szOID_PKIX_KP_TIMESTAMP_SIGNING, nullptr, SignatureFailure::untrusted_timestamp,
                  chain, wrong_usage));
  if (wrong_usage) return timestamp_refused(text_timestamp_no_time_stamping);

  const CERT_INFO* info = authority->pCertInfo;
  const CERT_EXTENSION* extension = CertFindExtension(szOID_ENHANCED_KEY_USAGE, info->cExtension, info->rgExtension);
  if (extension == nullptr || !extension->fCritical) return timestamp_refused(text_timestamp_no_time_stamping);
  CERT_ENHKEY_USAGE* usage = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ENHANCED_KEY_USAGE, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &usage, &size))
    return timestamp_refused(text_timestamp_no_time_stamping);
  win32::LocalMemory<CERT_ENHKEY_USAGE> usage_owner(usage);
  if (usage->cUsageIdentifier != 1 || std::strcmp(usage->rgpszUsageIdentifier[0], szOID_PKIX_KP_TIMESTAMP_SIGNING) != 0)
    return timestamp_refused(text_timestamp_no_time_stamping);
  return {};
}

// The time a token vouches for, when it is a valid token over `signature_value`.
Result<FILETIME, SignatureProblem> timestamp_time(const std::vector<BYTE>& token,
                                                  const std::vector<BYTE>& signature_value) {
  Message message(0);
  if (message.get() == nullptr) return timestamp_refused(last_error_text());
  if (!CryptMsgUpdate(message.get(), token.data(), static_cast<DWORD>(token.size()), TRUE) ||
      message.number(CMSG_TYPE_PARAM) != DWORD{CMSG_SIGNED} || message.number(CMSG_SIGNER_COUNT_PARAM) != DWORD{1})
    return timestamp_refused(text_timestamp_malformed);
  const std::vector<BYTE> content_type = message.bytes(CMSG_INNER_CONTENT_TYPE_PARAM);
  if (content_type.empty() ||
      std::string(reinterpret_cast<const char*>(content_type.data()), strnlen(reinterpret_cast<const char*>(content_type.data()), content_type.size())) !=
          oid_tst_info)
    return timestamp_refused(text_timestamp_malformed);
  std::vector<BYTE> content = message.bytes(CMSG_CONTENT_PARAM);
  // Wine gives content of a type other than data still wrapped in its OCTET STRING;
  // Windows gives what it holds, the TSTInfo (a SEQUENCE), which is what was signed.
  if (!content.empty() && content[0] == 0x04) {
    std::span<const BYTE> rest(content);
    const auto inner = der_element(rest, 0x04);
    if (!inner || !rest.empty()) return timestamp_refused(text_timestamp_malformed);
    content = std::vector<BYTE>(inner->begin(), inner->end());
  }
  const std::optional<TimestampInfo> info = parse_tst_info(content);
  if (!info) return timestamp_refused(text_timestamp_malformed);
  if (info->algorithm == nullptr) return timestamp_refused(text_timestamp_weak_digest);

  const std::vector<BYTE> signer_info_bytes = message.bytes(CMSG_SIGNER_INFO_PARAM);
  if (signer_info_bytes.size() < sizeof(CMSG_SIGNER_INFO)) return timestamp_refused(text_timestamp_malformed);
  const auto* signer_info = reinterpret_cast<const CMSG_SIGNER_INFO*>(signer_info_bytes.data());
  const wchar_t* algorithm = digest_algorithm(*signer_info);
  if (algorithm == nullptr) return timestamp_refused(text_timestamp_weak_digest);
  Store carried(CertOpenStore(CERT_STORE_PROV_MSG, encoding, 0, 0, message.get()));
  const std::vector<BYTE> signer_id = message.bytes(CMSG_SIGNER_CERT_INFO_PARAM);
  if (carried.get() == nullptr || signer_id.size() < sizeof(CERT_INFO)) return timestamp_refused(text_timestamp_malformed);
  Certificate authority(CertGetSubjectCertificateFromStore(
      carried.get(), encoding, reinterpret_cast<PCERT_INFO>(const_cast<BYTE*>(signer_id.data()))));
  if (authority.context == nullptr) return timestamp_refused(text_timestamp_malformed);

  TRY(check_authority(authority.context, carried.get()));

  // The token's own signature, over its signed attributes, which hold the digest of the TSTInfo.
  const std::vector<BYTE> content_digest_value = digest_of(algorithm, content.data(), content.size());
  auto digest = signed_digest(*signer_info, algorithm, content_digest_value);
  const std::vector<BYTE> token_signature(signer_info->EncryptedHash.pbData,
                                          signer_info->EncryptedHash.pbData + signer_info->EncryptedHash.cbData);
  if (!digest || !verify_with_key(authority.context, algorithm, digest.value(), token_signature))
    return timestamp_refused(text_timestamp_malformed);

  if (digest_of(info->algorithm, signature_value.data(), signature_value.size()) != info->digest)
    return timestamp_refused(text_timestamp_other_signature);
  return info->time;
}

// The signed attributes as the signature carries them: the [0] element of its one
// SignerInfo (CMS: version, sid, digestAlgorithm, [0] signedAttrs, ...); empty when
// it has none. Read from the signature's own bytes: CryptMsg hands out a signer
// encoded anew from what it decoded, which is not always what was signed.
std::optional<std::vector<BYTE>> raw_signed_attributes(std::span<const BYTE> signature) {
  // ContentInfo { contentType, [0] SignedData { ..., signerInfos SET } }: the signer
  // infos are SignedData's last element.
  std::span<const BYTE> rest = signature;
  auto content_info = der_element(rest, 0x30);
  if (!content_info || !der_element(*content_info, 0x06)) return std::nullopt;
  auto explicit_content = der_element(*content_info, 0xA0);
  if (!explicit_content) return std::nullopt;
  auto signed_data = der_element(*explicit_content, 0x30);
  if (!signed_data) return std::nullopt;
  std::optional<std::span<const BYTE>> signer_infos;
  while (!signed_data->empty()) {
    const BYTE tag = (*signed_data)[0];
    auto element = der_element(*signed_data, tag);
    if (!element) return std::nullopt;
    signer_infos = element;
    if (tag != 0x31) signer_infos.reset();
  }
  if (!signer_infos) return std::nullopt;
  auto info = der_element(*signer_infos, 0x30);
  if (!info || !signer_infos->empty()) return std::nullopt;
  std::span<const BYTE> fields = *info;
  if (!der_element(fields, 0x02)) return std::nullopt;
  if (!fields.empty() && fields[0] == 0x80) {
    if (!der_element(fields, 0x80)) return std::nullopt;
  } else if (!der_element(fields, 0x30)) {
    return std::nullopt;
  }
  if (!der_element(fields, 0x30)) return std::nullopt;
  if (fields.empty() || fields[0] != 0xA0) return std::vector<BYTE>{};
  const std::span<const BYTE> whole = fields;
  const auto attributes = der_element(fields, 0xA0);
  if (!attributes) return std::nullopt;
  const std::size_t size = whole.size() - fields.size();
  return std::vector<BYTE>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
}

// What the signed attributes say of the release: each attribute of the release, and
// the signing time, at most once with one value.
Result<SignedRelease, SignatureProblem> signed_release(const std::vector<BYTE>& raw_attributes) {
  const SignatureProblem malformed{SignatureFailure::damaged, text_release_malformed};
  SignedRelease out;
  if (raw_attributes.empty()) return out;
  std::span<const BYTE> rest(raw_attributes);
  auto attributes = der_element(rest, 0xA0);
  if (!attributes) return malformed;
  const auto bytes_of = [](const auto& der) { return std::vector<BYTE>(std::begin(der), std::end(der)); };
  const std::vector<BYTE> version_oid = bytes_of(der_release_version), system_oid = bytes_of(der_release_system),
                          time_oid = bytes_of(der_signing_time);
  std::optional<std::string> version, system;
  bool time_seen = false;
  std::span<const BYTE> list = *attributes;
  while (!list.empty()) {
    auto attribute = der_element(list, 0x30);
    if (!attribute) return malformed;
    const std::span<const BYTE> oid_start = *attribute;
    if (!der_element(*attribute, 0x06)) return malformed;
    const std::vector<BYTE> oid(oid_start.begin(), oid_start.begin() + (oid_start.size() - attribute->size()));
    const bool is_version = oid == version_oid, is_system = oid == system_oid, is_time = oid == time_oid;
    if (!is_version && !is_system && !is_time) continue;
    auto values = der_element(*attribute, 0x31);
    if (!values || !attribute->empty()) return malformed;
    if (is_time) {
      if (time_seen) return malformed;
      time_seen = true;
      const bool generalized = !values->empty() && (*values)[0] == 0x18;
      auto text = der_element(*values, generalized ? 0x18 : 0x17);
      if (!text || !values->empty()) return malformed;
      out.signing_time =
          der_time_seconds(generalized, std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
      if (!out.signing_time) return malformed;
      continue;
    }
    auto text = der_element(*values, 0x0C);  // UTF8String
    if (!text || !values->empty()) return malformed;
    std::optional<std::string>& slot = is_version ? version : system;
    if (slot) return malformed;
    slot.emplace(reinterpret_cast<const char*>(text->data()), text->size());
  }
  if (version.has_value() != system.has_value()) return malformed;
  if (version) out.release = ReleaseName{std::move(*version), std::move(*system)};
  return out;
}

// Unix seconds of a FILETIME (100-nanosecond steps since 1601).
std::int64_t unix_seconds_of(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

Result<SignedRelease, SignatureProblem> check(const SharedFile& file, std::uint64_t signed_length,
                                              std::span<const unsigned char> signature, const Publisher& publisher) {
  Message message;
  if (message.get() == nullptr) return SignatureProblem{SignatureFailure::damaged, last_error_text()};
  if (!CryptMsgUpdate(message.get(), signature.data(), static_cast<DWORD>(signature.size()), TRUE) ||
      message.number(CMSG_TYPE_PARAM) != DWORD{CMSG_SIGNED})
    return SignatureProblem{SignatureFailure::damaged, text_not_pkcs7};
  if (message.number(CMSG_SIGNER_COUNT_PARAM) != DWORD{1})
    return SignatureProblem{SignatureFailure::damaged, text_signer_count};
  const std::vector<BYTE> signer_info_bytes = message.bytes(CMSG_SIGNER_INFO_PARAM);
  if (signer_info_bytes.size() < sizeof(CMSG_SIGNER_INFO))
    return SignatureProblem{SignatureFailure::damaged, text_not_pkcs7};
  const auto* signer_info = reinterpret_cast<const CMSG_SIGNER_INFO*>(signer_info_bytes.data());
  const wchar_t* algorithm = digest_algorithm(*signer_info);
  if (algorithm == nullptr) return SignatureProblem{SignatureFailure::damaged, text_weak_digest};
  // Nobody's key covers these: anyone could add them to a signed archive. A timestamp
  // token is checked on its own below.
  if (message.number(CMSG_CRL_COUNT_PARAM).value_or(1) != 0)
    return SignatureProblem{SignatureFailure::damaged, text_revocation_lists};
  const std::optional<std::vector<BYTE>> token = TRY(timestamp_token(*signer_info));

  // The certificate that signed, never another one that merely came along.
  Store carried(CertOpenStore(CERT_STORE_PROV_MSG, encoding, 0, 0, message.get()));
  if (carried.get() == nullptr) return SignatureProblem{SignatureFailure::damaged, last_error_text()};
  const std::vector<BYTE> signer_id = message.bytes(CMSG_SIGNER_CERT_INFO_PARAM);
  if (signer_id.size() < sizeof(CERT_INFO))
    return SignatureProblem{SignatureFailure::damaged, text_signer_certificate_missing};
  Certificate signer(CertGetSubjectCertificateFromStore(carried.get(), encoding,
                                                        reinterpret_cast<PCERT_INFO>(const_cast<BYTE*>(signer_id.data()))));
  if (signer.context == nullptr) return SignatureProblem{SignatureFailure::damaged, text_signer_certificate_missing};

  const std::optional<std::vector<BYTE>> raw_attributes = raw_signed_attributes(signature);
  if (!raw_attributes) return SignatureProblem{SignatureFailure::damaged, text_not_pkcs7};
  SignedRelease release = TRY(signed_release(*raw_attributes));

  const std::vector<BYTE> content = TRY(content_digest(algorithm, file, signed_length));
  const std::vector<BYTE> digest = TRY(signed_digest(*signer_info, algorithm, content, *raw_attributes));
  const std::vector<BYTE> signature_value(signer_info->EncryptedHash.pbData,
                                          signer_info->EncryptedHash.pbData + signer_info->EncryptedHash.cbData);
  TRY(verify_with_key(signer.context, algorithm, digest, signature_value));

  std::optional<FILETIME> signed_at;
  if (token) signed_at = TRY(timestamp_time(*token, signature_value));

  Chain chain;
  bool wrong_usage = false;
  TRY(build_chain(signer.context, carried.get(), szOID_PKIX_KP_CODE_SIGNING, signed_at ? &*signed_at : nullptr,
                  SignatureFailure::untrusted, chain, wrong_usage));
  const CERT_SIMPLE_CHAIN* simple = chain.context->rgpChain[0];
  std::vector<PCCERT_CONTEXT> elements;
  for (DWORD i = 0; i < simple->cElement; ++i) elements.push_back(simple->rgpElement[i]->pCertContext);
  for (PCCERT_CONTEXT carried_certificate = nullptr;
       (carried_certificate = CertEnumCertificatesInStore(carried.get(), carried_certificate)) != nullptr;) {
    const bool in_chain = std::any_of(elements.begin(), elements.end(), [&](PCCERT_CONTEXT element) {
      return CertCompareCertificate(encoding, element->pCertInfo, carried_certificate->pCertInfo) != FALSE;
    });
    if (!in_chain) {
      CertFreeCertificateContext(carried_certificate);
      return SignatureProblem{SignatureFailure::damaged, text_outside_chain};
    }
  }
  TRY(win32::check_publisher_certificate(elements, publisher));
  // The publisher's checks word a usage their own rules refuse; one that only the
  // system refuses (a restriction in its store) is refused all the same.
  if (wrong_usage) return SignatureProblem{SignatureFailure::untrusted, text_no_code_signing};
  if (signed_at) release.timestamp = unix_seconds_of(*signed_at);
  return release;
}

}  // namespace

Result<SignedRelease, SignatureProblem> verify_detached_signature(const SharedFile& file, std::uint64_t signed_length,
                                                         std::span<const unsigned char> signature,
                                                         const Publisher& publisher) {
  return check(file, signed_length, signature, publisher);
}

}  // namespace platform
