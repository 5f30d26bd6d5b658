// What the Windows signature checks share: owners for CryptMsg messages,
// certificate stores, certificates, chains and CNG hashes, and the steps of checking
// one CMS signer with the system's own cryptography: its digest algorithm (SHA-256
// or stronger only), the digest it signed, its signature with the signer's key, and
// the chain the system builds for the signer.
#pragma once

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/signature/code_signature.hpp"  // SignatureProblem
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

class Message {
 public:
  // `flags`: CMSG_DETACHED_FLAG for a signature over content held elsewhere.
  explicit Message(DWORD flags = CMSG_DETACHED_FLAG)
      : handle_(CryptMsgOpenToDecode(message_encoding, flags, 0, 0, nullptr, nullptr)) {}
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
  [[nodiscard]] std::vector<BYTE> bytes(DWORD parameter) const { return message_bytes(handle_, parameter); }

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

// The CNG name of the signer's digest algorithm; nothing (null) unless it is SHA-256
// or stronger.
[[nodiscard]] const wchar_t* digest_algorithm(const CMSG_SIGNER_INFO& signer);

// The digest of the bytes; empty when CNG cannot make it.
[[nodiscard]] std::vector<BYTE> digest_of(const wchar_t* algorithm, const BYTE* data, std::size_t size);

// What the signature was made over: the content's digest itself, or, when the signer
// added signed attributes, the digest of their DER, which must hold the content's.
[[nodiscard]] Result<std::vector<BYTE>, SignatureProblem> signed_digest(const CMSG_SIGNER_INFO& signer,
                                                                        const wchar_t* algorithm,
                                                                        const std::vector<BYTE>& content);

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
                                                         const FILETIME* at, SignatureFailure failure, Chain& chain,
                                                         bool& wrong_usage);

// The certificates of a chain the system built, the leaf first.
[[nodiscard]] std::vector<PCCERT_CONTEXT> chain_elements(const Chain& chain);

}  // namespace platform::win32
