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
// signer's signature value), checked as timestamp.hpp says; the signer's chain is
// then judged at the time it gives.
#include "platform/signature/detached_signature.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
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
#include "platform/signature/der.hpp"
#include "platform/signature/signed_release.hpp"
#include "platform/signature/texts.hpp"
#include "platform/signature/win32/publisher_trust.hpp"
#include "platform/signature/win32/signed_message.hpp"
#include "platform/signature/win32/timestamp.hpp"

namespace platform {
namespace {

using win32::CertificateChain;
using win32::CertificateContext;
using win32::CertificateStore;
using win32::Hash;
using win32::Message;
using win32::digest_algorithm;
using win32::signed_digest;
using win32::verify_with_key;

constexpr const char* oid_timestamp_token = "1.2.840.113549.1.9.16.2.14";

constexpr DWORD encoding = win32::message_encoding;
constexpr std::size_t piece_size = 64 * 1024;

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

// The signed attributes as the signature carries them: the [0] element of its one
// SignerInfo (CMS: version, sid, digestAlgorithm, [0] signedAttrs, ...); empty when
// it has none. Read from the signature's own bytes: CryptMsg hands out a signer
// encoded anew from what it decoded, which is not always what was signed.
std::optional<std::vector<BYTE>> raw_signed_attributes(std::span<const BYTE> signature) {
  // ContentInfo { contentType, [0] SignedData { ..., signerInfos SET } }: the signer
  // infos are SignedData's last element.
  std::span<const BYTE> rest = signature;
  auto content_info = der::take(rest, 0x30);
  if (!content_info || !der::take(*content_info, 0x06)) return std::nullopt;
  auto explicit_content = der::take(*content_info, 0xA0);
  if (!explicit_content) return std::nullopt;
  auto signed_data = der::take(*explicit_content, 0x30);
  if (!signed_data) return std::nullopt;
  std::optional<std::span<const BYTE>> signer_infos;
  while (!signed_data->empty()) {
    const BYTE tag = (*signed_data)[0];
    auto element = der::take(*signed_data, tag);
    if (!element) return std::nullopt;
    signer_infos = element;
    if (tag != 0x31) signer_infos.reset();
  }
  if (!signer_infos) return std::nullopt;
  auto info = der::take(*signer_infos, 0x30);
  if (!info || !signer_infos->empty()) return std::nullopt;
  std::span<const BYTE> fields = *info;
  if (!der::take(fields, 0x02)) return std::nullopt;
  if (!fields.empty() && fields[0] == 0x80) {
    if (!der::take(fields, 0x80)) return std::nullopt;
  } else if (!der::take(fields, 0x30)) {
    return std::nullopt;
  }
  if (!der::take(fields, 0x30)) return std::nullopt;
  if (fields.empty() || fields[0] != 0xA0) return std::vector<BYTE>{};
  const std::span<const BYTE> whole = fields;
  const auto attributes = der::take(fields, 0xA0);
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
  auto attributes = der::take(rest, 0xA0);
  if (!attributes) return malformed;
  const auto bytes_of = [](const auto& der) { return std::vector<BYTE>(std::begin(der), std::end(der)); };
  const std::vector<BYTE> version_oid = bytes_of(der_release_version), system_oid = bytes_of(der_release_system),
                          time_oid = bytes_of(der_signing_time);
  std::optional<std::string> version, system;
  bool time_seen = false;
  std::span<const BYTE> list = *attributes;
  while (!list.empty()) {
    auto attribute = der::take(list, 0x30);
    if (!attribute) return malformed;
    const std::span<const BYTE> oid_start = *attribute;
    if (!der::take(*attribute, 0x06)) return malformed;
    const std::vector<BYTE> oid(oid_start.begin(), oid_start.begin() + (oid_start.size() - attribute->size()));
    const bool is_version = oid == version_oid, is_system = oid == system_oid, is_time = oid == time_oid;
    if (!is_version && !is_system && !is_time) continue;
    auto values = der::take(*attribute, 0x31);
    if (!values || !attribute->empty()) return malformed;
    if (is_time) {
      if (time_seen) return malformed;
      time_seen = true;
      const bool generalized = !values->empty() && (*values)[0] == 0x18;
      auto text = der::take(*values, generalized ? 0x18 : 0x17);
      if (!text || !values->empty()) return malformed;
      out.signing_time =
          der_time_seconds(generalized, std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
      if (!out.signing_time) return malformed;
      continue;
    }
    auto text = der::take(*values, 0x0C);  // UTF8String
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
  CertificateStore carried(CertOpenStore(CERT_STORE_PROV_MSG, encoding, 0, 0, message.get()));
  if (carried.get() == nullptr) return SignatureProblem{SignatureFailure::damaged, last_error_text()};
  const std::vector<BYTE> signer_id = message.bytes(CMSG_SIGNER_CERT_INFO_PARAM);
  if (signer_id.size() < sizeof(CERT_INFO))
    return SignatureProblem{SignatureFailure::damaged, text_signer_certificate_missing};
  CertificateContext signer(CertGetSubjectCertificateFromStore(carried.get(), encoding,
                                                        reinterpret_cast<PCERT_INFO>(const_cast<BYTE*>(signer_id.data()))));
  if (!signer) return SignatureProblem{SignatureFailure::damaged, text_signer_certificate_missing};

  const std::optional<std::vector<BYTE>> raw_attributes = raw_signed_attributes(signature);
  if (!raw_attributes) return SignatureProblem{SignatureFailure::damaged, text_not_pkcs7};
  SignedRelease release = TRY(signed_release(*raw_attributes));

  const std::vector<BYTE> content = TRY(content_digest(algorithm, file, signed_length));
  const std::vector<BYTE> digest = TRY(signed_digest(*signer_info, algorithm, content, *raw_attributes));
  const std::vector<BYTE> signature_value(signer_info->EncryptedHash.pbData,
                                          signer_info->EncryptedHash.pbData + signer_info->EncryptedHash.cbData);
  TRY(verify_with_key(signer.get(), algorithm, digest, signature_value));

  std::optional<FILETIME> signed_at;
  if (token)
    signed_at = TRY(win32::judgement_time_of(*token, signature_value, signer.get(), publisher.timestamp_authority_keys));

  CertificateChain chain;
  bool wrong_usage = false;
  TRY(win32::build_chain(signer.get(), carried.get(), szOID_PKIX_KP_CODE_SIGNING, signed_at ? &*signed_at : nullptr,
                  SignatureFailure::untrusted, chain, wrong_usage));
  const std::vector<PCCERT_CONTEXT> elements = win32::chain_elements(chain);
  // The enumeration frees the certificate it is handed and hands out the next.
  CertificateContext carried_certificate;
  for (;;) {
    carried_certificate.reset(CertEnumCertificatesInStore(carried.get(), carried_certificate.release()));
    if (!carried_certificate) break;
    const bool in_chain = std::any_of(elements.begin(), elements.end(), [&](PCCERT_CONTEXT element) {
      return CertCompareCertificate(encoding, element->pCertInfo, carried_certificate->pCertInfo) != FALSE;
    });
    if (!in_chain) return SignatureProblem{SignatureFailure::damaged, text_outside_chain};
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