/*
 * Finds the time at which a signer's chain is to be judged, from a timestamp token that must first
 * prove itself. judgement_time_of opens the token as a signed message, has parse_tst_info read the
 * signed content and check_authority judge the authority as of now, then checks the token's own
 * signature and compares its imprint with the signature value. Once all of that holds, the token's
 * time goes to judgement_time, and a time it returns must also suit the authority's chain. Times
 * arrive as FILETIME, are weighed as whole Unix seconds and leave as FILETIME.
 */
#include "platform/signature/win32/timestamp.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "platform/error_text.hpp"
#include "platform/signature/der.hpp"
#include "platform/signature/texts.hpp"
#include "platform/signature/timestamp_rules.hpp"
#include "platform/signature/win32/publisher_trust.hpp"
#include "platform/signature/win32/signed_message.hpp"
#include "platform/win32/owner.hpp"

namespace platform::win32 {
namespace {

constexpr const char* oid_tst_info = "1.2.840.113549.1.9.16.1.4";
// 100-nanosecond intervals between 1601 and 1970.
constexpr std::int64_t unix_epoch = 116444736000000000;

SignatureProblem timestamp_refused(std::string detail) {
  return {SignatureFailure::untrusted_timestamp, std::move(detail)};
}

UnixTime unix_time(const FILETIME& time) {
  // The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
  // The result is signed so that a time before 1970 comes out negative.
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  // Drops the part below a second: 116444736015000000 ticks leave 15000000 after the subtraction,
  // which gives 1.
  return (ticks - unix_epoch) / 10000000;
}

FILETIME file_time(UnixTime time) {
  // Undoes unix_time to the second: 1 becomes 116444736010000000. The time must not lie before
  // 1601 (-11644473600), or the unsigned cast would wrap.
  const auto ticks = static_cast<std::uint64_t>(time * 10000000 + unix_epoch);
  return {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

// What a token's TSTInfo says: the imprint's algorithm and digest, and the time.
struct TimestampInfo {
  const wchar_t* algorithm = nullptr;  // null: not SHA-256 or stronger
  std::vector<BYTE> digest;
  FILETIME time{};
};

// TSTInfo ::= SEQUENCE { version INTEGER (1), policy OID, messageImprint SEQUENCE {
// AlgorithmIdentifier, OCTET STRING }, serialNumber INTEGER, genTime GeneralizedTime, ... }
std::optional<TimestampInfo> parse_tst_info(std::span<const BYTE> encoded) {
  // take removes one element of the given tag from the front of the span and yields its contents,
  // so an empty span afterwards shows that nothing trails the SEQUENCE.
  const auto info = der::take(encoded, 0x30);
  if (!info || !encoded.empty()) return std::nullopt;
  // A cursor that each take moves forward, so the fields must be taken in the order of the
  // definition above. What follows genTime is left unread.
  std::span<const BYTE> fields = *info;
  const auto version = der::take(fields, 0x02);
  if (!version || version->size() != 1 || (*version)[0] != 1 || !der::take(fields, 0x06)) return std::nullopt;
  auto imprint = der::take(fields, 0x30);
  if (!imprint) return std::nullopt;
  auto algorithm = der::take(*imprint, 0x30);
  const auto digest = der::take(*imprint, 0x04);
  if (!algorithm || !digest || !imprint->empty()) return std::nullopt;
  const auto oid = der::take(*algorithm, 0x06);
  // The algorithm's parameters may be absent or an explicit NULL (05 00), as both encodings are in
  // use.
  if (!oid || !(algorithm->empty() || (algorithm->size() == 2 && (*algorithm)[0] == 0x05 && (*algorithm)[1] == 0)))
    return std::nullopt;
  TimestampInfo out;
  static constexpr BYTE sha2[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02};
  // An algorithm outside this list is no parse error: it leaves a null, which the caller reports
  // as a weak digest rather than a malformed token. The prefix followed by 2 gives SHA-384;
  // followed by 4 (SHA-224) it gives null.
  if (oid->size() == sizeof sha2 + 1 && std::memcmp(oid->data(), sha2, sizeof sha2) == 0) {
    const BYTE which = (*oid)[sizeof sha2];
    out.algorithm = which == 1   ? BCRYPT_SHA256_ALGORITHM
                    : which == 2 ? BCRYPT_SHA384_ALGORITHM
                    : which == 3 ? BCRYPT_SHA512_ALGORITHM
                                 : nullptr;
  }
  out.digest.assign(digest->begin(), digest->end());
  if (!der::take(fields, 0x02)) return std::nullopt;
  const auto time = der::take(fields, 0x18);
  // YYYYMMDDHHMMSS, an optional fraction, Z.
  if (!time || time->size() < 15 || time->back() != 'Z') return std::nullopt;
  // Needs at + digits to stay within the 15 bytes checked above. Four digits reach at most 9999,
  // which fits a WORD.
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
  // In 20240131235959Z index 14 is the Z; in 20240131235959.5Z it must be the point. The fraction
  // is not carried into the result, which stays at 59 seconds.
  if (time->size() > 15 && (*time)[14] != '.') return std::nullopt;
  SYSTEMTIME system{};
  system.wYear = *year;
  system.wMonth = *month;
  system.wDay = *day;
  system.wHour = *hour;
  system.wMinute = *minute;
  system.wSecond = *second;
  // Refuses impossible dates such as 30 February, which is why the numbers are not range-checked
  // above.
  if (!SystemTimeToFileTime(&system, &out.time)) return std::nullopt;
  return out;
}

// The authority's chain, trusted now for time-stamping, and the rules every authority
// must meet (check_authority_chain).
Result<void, SignatureProblem> check_authority(PCCERT_CONTEXT authority, HCERTSTORE carried,
                                               std::span<const std::string_view> authority_keys) {
  CertificateChain chain;
  bool wrong_usage = false;
  // The null time asks for the chain as of now; judgement_time_of later builds a second one for
  // the token's time. A wrong usage comes back in the flag, so the rules below get to name their
  // own reason first.
  TRY(build_chain(authority, carried, szOID_PKIX_KP_TIMESTAMP_SIGNING, nullptr, SignatureFailure::untrusted_timestamp,
                  chain, wrong_usage));
  std::vector<CertificateFacts> facts;
  // The authority as the token names it, then what the system found above it.
  facts.push_back(certificate_facts(authority));
  const std::vector<PCCERT_CONTEXT> elements = chain_elements(chain);
  // Starts at 1 because element 0 is the authority itself, which is already in the list.
  for (std::size_t i = 1; i < elements.size(); ++i) facts.push_back(certificate_facts(elements[i]));
  TRY(check_authority_chain(facts, authority_keys));
  // A restriction only the system knows of (in its store) is refused all the same.
  if (wrong_usage) return timestamp_refused(text_timestamp_no_time_stamping);
  return {};
}

}  // namespace

// Has three outcomes: a problem when the token does not count, an empty optional when the chain is
// to be judged now, or the time to judge it at.
Result<std::optional<FILETIME>, SignatureProblem> judgement_time_of(const std::vector<BYTE>& token,
                                                                   const std::vector<BYTE>& signature_value,
                                                                   PCCERT_CONTEXT signer,
                                                                   std::span<const std::string_view> authority_keys) {
  Message message(0);
  if (message.get() == nullptr) return timestamp_refused(last_error_text());
  // The whole token is passed at once, as the final piece. Exactly one signer is required, so the
  // signer info and signer certificate read below cannot belong to different signers.
  if (!CryptMsgUpdate(message.get(), token.data(), static_cast<DWORD>(token.size()), TRUE) ||
      message.number(CMSG_TYPE_PARAM) != DWORD{CMSG_SIGNED} || message.number(CMSG_SIGNER_COUNT_PARAM) != DWORD{1})
    return timestamp_refused(text_timestamp_malformed);
  const std::vector<BYTE> content_type = message.bytes(CMSG_INNER_CONTENT_TYPE_PARAM);
  // strnlen keeps the read inside the buffer and cuts the terminating null, which would otherwise
  // make the comparison fail.
  if (content_type.empty() ||
      std::string(reinterpret_cast<const char*>(content_type.data()), strnlen(reinterpret_cast<const char*>(content_type.data()), content_type.size())) !=
          oid_tst_info)
    return timestamp_refused(text_timestamp_malformed);
  std::vector<BYTE> content = message.bytes(CMSG_CONTENT_PARAM);
  // Wine gives content of a type other than data still wrapped in its OCTET STRING;
  // Windows gives what it holds, the TSTInfo (a SEQUENCE), which is what was signed.
  if (!content.empty() && content[0] == 0x04) {
    std::span<const BYTE> rest(content);
    const auto inner = der::take(rest, 0x04);
    if (!inner || !rest.empty()) return timestamp_refused(text_timestamp_malformed);
    // The inner bytes are a view into content, so they are copied to a new vector before content
    // is replaced.
    content = std::vector<BYTE>(inner->begin(), inner->end());
  }
  const std::optional<TimestampInfo> info = parse_tst_info(content);
  if (!info) return timestamp_refused(text_timestamp_malformed);
  if (info->algorithm == nullptr) return timestamp_refused(text_timestamp_weak_digest);

  const std::vector<BYTE> signer_info_bytes = message.bytes(CMSG_SIGNER_INFO_PARAM);
  // The size is checked before the cast. The structure's pointers lead into this same buffer, so
  // it must outlive signer_info.
  if (signer_info_bytes.size() < sizeof(CMSG_SIGNER_INFO)) return timestamp_refused(text_timestamp_malformed);
  const auto* signer_info = reinterpret_cast<const CMSG_SIGNER_INFO*>(signer_info_bytes.data());
  const wchar_t* algorithm = digest_algorithm(*signer_info);
  if (algorithm == nullptr) return timestamp_refused(text_timestamp_weak_signature);
  CertificateStore carried(CertOpenStore(CERT_STORE_PROV_MSG, message_encoding, 0, 0, message.get()));
  const std::vector<BYTE> signer_id = message.bytes(CMSG_SIGNER_CERT_INFO_PARAM);
  if (carried.get() == nullptr || signer_id.size() < sizeof(CERT_INFO)) return timestamp_refused(text_timestamp_malformed);
  // Picks the signer's certificate by the issuer and serial number in the signer id, from the
  // certificates the token carries.
  CertificateContext authority(CertGetSubjectCertificateFromStore(
      carried.get(), message_encoding, reinterpret_cast<PCERT_INFO>(const_cast<BYTE*>(signer_id.data()))));
  if (!authority) return timestamp_refused(text_timestamp_malformed);

  TRY(check_authority(authority.get(), carried.get(), authority_keys));

  // The token's own signature, over its signed attributes, which hold the digest of the TSTInfo.
  const std::vector<BYTE> content_digest_value = digest_of(algorithm, content.data(), content.size());
  auto digest = signed_digest(*signer_info, algorithm, content_digest_value);
  const std::vector<BYTE> token_signature(signer_info->EncryptedHash.pbData,
                                          signer_info->EncryptedHash.pbData + signer_info->EncryptedHash.cbData);
  if (!digest || !verify_with_key(authority.get(), algorithm, digest.value(), token_signature))
    return timestamp_refused(text_timestamp_malformed);

  // Ties the token to this signature; without it, a genuine token made for other data would pass.
  // Digests of different lengths compare unequal too.
  if (digest_of(info->algorithm, signature_value.data(), signature_value.size()) != info->digest)
    return timestamp_refused(text_timestamp_other_signature);

  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // Read from the certificate of the signer being judged, not from the authority's.
  const bool lifetime_signing = carries_lifetime_signing(certificate_facts(signer).extended_key_usage);
  const std::optional<UnixTime> at = judgement_time(unix_time(info->time), unix_time(now), lifetime_signing);
  if (!at) return std::optional<FILETIME>{};
  // An authority vouches only for a time at which it could: its own chain valid then.
  const FILETIME then = file_time(*at);
  CertificateChain chain;
  bool wrong_usage = false;
  // The reason build_chain gives is replaced, since the same chain has already passed for now and
  // what differs here is the time.
  if (!build_chain(authority.get(), carried.get(), szOID_PKIX_KP_TIMESTAMP_SIGNING, &then,
                   SignatureFailure::untrusted_timestamp, chain, wrong_usage))
    return timestamp_refused(text_timestamp_not_valid_then);
  return std::optional<FILETIME>{then};
}

}  // namespace platform::win32
