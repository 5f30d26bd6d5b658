// What the Windows signature checks share: a message to decode (its handle held by
// the owners of crypto_owners.hpp), and the steps of checking
// one CMS signer with the system's own cryptography: its digest algorithm (SHA-256
// or stronger only), the digest it signed, its signature with the signer's key, and
// the chain the system builds for the signer.
#pragma once

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "platform/signature/code_signature.hpp"  // SignatureProblem
#include "platform/win32/crypto_owners.hpp"
#include "platform/win32/hash.hpp"
#include "platform/result.hpp"

namespace platform::win32 {

constexpr DWORD message_encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// A parameter of a message (the first of its kind) as bytes; empty when it has none.
[[nodiscard]] inline std::vector<BYTE> message_bytes(HCRYPTMSG message, DWORD parameter) {
  DWORD size = 0;
  if (!CryptMsgGetParam(message, parameter, 0, nullptr, &size)) return {};
  std::vector<BYTE> out(size);
  if (!CryptMsgGetParam(message, parameter, 0, out.data(), &size)) return {};
  out.resize(size);
  return out;
}

// A parameter of a message that is a number (a count, a type); nothing when it has none.
[[nodiscard]] inline std::optional<DWORD> message_number(HCRYPTMSG message, DWORD parameter) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (!CryptMsgGetParam(message, parameter, 0, &value, &size)) return std::nullopt;
  return value;
}

// A message to be decoded.
class Message {
 public:
  // `flags`: CMSG_DETACHED_FLAG for a signature over content held elsewhere.
  explicit Message(DWORD flags = CMSG_DETACHED_FLAG)
      : handle_(CryptMsgOpenToDecode(message_encoding, flags, 0, 0, nullptr, nullptr)) {}

  [[nodiscard]] HCRYPTMSG get() const { return handle_.get(); }
  [[nodiscard]] std::optional<DWORD> number(DWORD parameter) const { return message_number(get(), parameter); }
  [[nodiscard]] std::vector<BYTE> bytes(DWORD parameter) const { return message_bytes(get(), parameter); }

 private:
  CryptMessage handle_;
};

// The CNG name of the signer's digest algorithm; nothing (null) unless it is SHA-256
// or stronger.
[[nodiscard]] const wchar_t* digest_algorithm(const CMSG_SIGNER_INFO& signer);

// The digest of the bytes; empty when CNG cannot make it.
[[nodiscard]] std::vector<BYTE> digest_of(const wchar_t* algorithm, const BYTE* data, std::size_t size);

// What the signature was made over: the content's digest itself, or, when the signer
// added signed attributes, the digest of their DER, which must hold the content's.
// `raw_attributes`, when given, is their DER as the signature carries it ([0]
// IMPLICIT): hashed as it stands (as a SET), never re-encoded from the decoded form,
// in which the system may not keep every attribute's type exactly (the release's
// attributes have object identifiers of 128-bit arcs).
[[nodiscard]] Result<std::vector<BYTE>, SignatureProblem> signed_digest(const CMSG_SIGNER_INFO& signer,
                                                                        const wchar_t* algorithm,
                                                                        const std::vector<BYTE>& content,
                                                                        std::span<const BYTE> raw_attributes = {});

// Succeeds when `signature` is the signer's key's signature (RSA PKCS#1 or ECDSA) over `digest`.
[[nodiscard]] Result<void, SignatureProblem> verify_with_key(PCCERT_CONTEXT signer, const wchar_t* algorithm,
                                                             const std::vector<BYTE>& digest,
                                                             const std::vector<BYTE>& signature);

// The chain the system builds for `certificate` from its roots and what the
// signature carried, for `usage`, with no network access and no revocation check, as
// the setup program's Authenticode check is; at `at` when given, else now. Refused
// as `failure` by the base policy's verdict and the chain's own trust status
// (check_chain_status), a usage the chain does not allow told in `wrong_usage`.
[[nodiscard]] Result<void, SignatureProblem> build_chain(PCCERT_CONTEXT certificate, HCERTSTORE carried, LPCSTR usage,
                                                         const FILETIME* at, SignatureFailure failure,
                                                         CertificateChain& chain, bool& wrong_usage);

// The certificates of a chain the system built, the leaf first.
[[nodiscard]] std::vector<PCCERT_CONTEXT> chain_elements(const CertificateChain& chain);

}  // namespace platform::win32
