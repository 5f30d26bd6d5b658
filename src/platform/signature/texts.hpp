#pragma once

// Why a signature is refused: texts the program and the archive checks share on both
// systems, so that one cause reads the same wherever it is found.
namespace platform {

inline constexpr const char* text_not_pkcs7 = "the signature is not PKCS#7 signed data";
inline constexpr const char* text_signer_count = "the signature must have exactly one signer";
inline constexpr const char* text_signer_certificate_missing = "the signer's certificate is not in the signature";
inline constexpr const char* text_revocation_lists = "it carries certificate revocation lists";
inline constexpr const char* text_unsigned_attributes = "it carries unsigned attributes";
inline constexpr const char* text_weak_digest = "the signature's digest is not SHA-256 or stronger";
inline constexpr const char* text_outside_chain = "it carries a certificate outside the signer's chain";
inline constexpr const char* text_no_digital_signature = "the certificate does not allow digital signatures";
inline constexpr const char* text_no_code_signing = "the certificate does not allow code signing";
inline constexpr const char* text_not_pinned = "no certificate of its chain has a pinned publisher key";
inline constexpr const char* text_ca_no_code_signing = "a CA certificate of its chain does not allow code signing";

// A timestamp: an RFC 3161 token over the signer's signature value, the one unsigned
// attribute a signature may carry.
inline constexpr const char* text_two_timestamps = "it carries more than one timestamp";
inline constexpr const char* text_timestamp_malformed = "it is not a valid RFC 3161 timestamp token";
inline constexpr const char* text_timestamp_weak_digest = "its message imprint's digest is not SHA-256 or stronger";
inline constexpr const char* text_timestamp_weak_signature = "its own signature's digest is not SHA-256 or stronger";
inline constexpr const char* text_timestamp_other_signature = "it was made for another signature";
inline constexpr const char* text_timestamp_no_time_stamping =
    "its authority's certificate does not allow time-stamping";
inline constexpr const char* text_timestamp_ca_no_time_stamping =
    "a CA certificate of its authority's chain does not allow time-stamping";
inline constexpr const char* text_timestamp_not_pinned =
    "no certificate of its authority's chain has a pinned authority key";
inline constexpr const char* text_timestamp_not_valid_then =
    "its authority's chain was not valid at the time it vouches for";

}  // namespace platform
