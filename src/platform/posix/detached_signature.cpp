// A detached CMS signature checked with OpenSSL, the signed bytes streamed from the
// caller's open file into the digest so that a large archive is never held in memory.
#include "platform/detached_signature.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace platform {
namespace {

// The details of the failures, in one place.
constexpr const char* text_not_cms = "the signature is not PKCS#7 signed data";
constexpr const char* text_not_detached = "the signature carries the signed content itself";
constexpr const char* text_signer_count = "the signature must have exactly one signer";
constexpr const char* text_weak_digest = "the signature's digest is not SHA-256 or stronger";
constexpr const char* text_signer_certificate_missing = "the signer's certificate is not in the signature";
constexpr const char* text_no_digital_signature = "the certificate does not allow digital signatures";
constexpr const char* text_no_code_signing = "the certificate does not allow code signing";
constexpr const char* text_trust_store = "the system's trusted certificates cannot be loaded";
constexpr const char* text_not_pinned = "no certificate of its chain has a pinned key";

template <auto free_function>
struct OpensslDeleter {
  template <class T>
  void operator()(T* p) const noexcept {
    free_function(p);
  }
};
using CmsPointer = std::unique_ptr<CMS_ContentInfo, OpensslDeleter<CMS_ContentInfo_free>>;
using StorePointer = std::unique_ptr<X509_STORE, OpensslDeleter<X509_STORE_free>>;
using StoreContextPointer = std::unique_ptr<X509_STORE_CTX, OpensslDeleter<X509_STORE_CTX_free>>;
using BioPointer = std::unique_ptr<BIO, OpensslDeleter<BIO_free>>;
struct CertificateStackDeleter {
  void operator()(STACK_OF(X509) * stack) const noexcept { sk_X509_pop_free(stack, X509_free); }
};
using CertificateStack = std::unique_ptr<STACK_OF(X509), CertificateStackDeleter>;

std::string openssl_error_detail() {
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return reason != nullptr ? reason : "unknown OpenSSL failure";
}

// The signed bytes, read from the caller's file at explicit offsets.
struct SignedBytes {
  const SharedFile* file;
  std::uint64_t length;
  std::uint64_t position = 0;
  std::optional<SystemError> read_error;
};

int signed_bytes_read(BIO* bio, char* buffer, std::size_t size, std::size_t* read) {
  auto* bytes = static_cast<SignedBytes*>(BIO_get_data(bio));
  *read = 0;
  const std::uint64_t left = bytes->length - bytes->position;
  if (left == 0 || size == 0) return 0;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
  const Result<std::size_t> got = bytes->file->read_at(bytes->position, buffer, size);
  if (!got) bytes->read_error = got.error();
  // A file that shrank ends early, and the digest will not match.
  if (!got || got.value() == 0) return 0;
  bytes->position += got.value();
  *read = got.value();
  return 1;
}

long signed_bytes_control(BIO* bio, int command, long, void*) {
  auto* bytes = static_cast<SignedBytes*>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_EOF:
      return bytes->position >= bytes->length ? 1 : 0;
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

const BIO_METHOD* signed_bytes_method() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "signed bytes");
    if (m != nullptr) {
      BIO_meth_set_read_ex(m, signed_bytes_read);
      BIO_meth_set_ctrl(m, signed_bytes_control);
    }
    return m;
  }();
  return method;
}

bool strong_digest(CMS_SignerInfo* signer) {
  X509_ALGOR* digest = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest, nullptr);
  if (digest == nullptr) return false;
  const ASN1_OBJECT* algorithm = nullptr;
  X509_ALGOR_get0(&algorithm, nullptr, nullptr, digest);
  const int nid = OBJ_obj2nid(algorithm);
  return nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
}

std::string key_digest_hex(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  if (length <= 0) return {};
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_length = 0;
  const bool hashed = EVP_Digest(der, static_cast<std::size_t>(length), digest.data(), &digest_length, EVP_sha256(),
                                 nullptr) == 1;
  OPENSSL_free(der);
  if (!hashed) return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < digest_length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// The signer's common name, when the certificate carries exactly one.
std::optional<std::string> common_name(X509* certificate) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0 || X509_NAME_get_index_by_NID(subject, NID_commonName, index) >= 0) return std::nullopt;
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
  if (length < 0) return std::nullopt;
  std::string name(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return name;
}

// The signer's chain to a trusted root, its usage, its name and the pin.
std::optional<SignatureProblem> check_signer(X509* signer, CMS_ContentInfo* cms, const Publisher& publisher) {
  StorePointer store(X509_STORE_new());
  // The default paths honour SSL_CERT_FILE and SSL_CERT_DIR, as every OpenSSL program does.
  if (store == nullptr || X509_STORE_set_default_paths(store.get()) != 1)
    return SignatureProblem{SignatureFailure::untrusted, text_trust_store};
  CertificateStack carried(CMS_get1_certs(cms));
  StoreContextPointer context(X509_STORE_CTX_new());
  if (context == nullptr || X509_STORE_CTX_init(context.get(), store.get(), signer, carried.get()) != 1)
    return SignatureProblem{SignatureFailure::untrusted, openssl_error_detail()};
  // OpenSSL has no code-signing purpose, and its S/MIME purpose turns down a
  // certificate meant for code signing only: the chain is checked for no particular
  // purpose, and the usage below.
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY);
  if (X509_verify_cert(context.get()) != 1)
    return SignatureProblem{SignatureFailure::untrusted,
                            X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()))};

  const std::uint32_t extensions = X509_get_extension_flags(signer);
  if ((extensions & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE) == 0)
    return SignatureProblem{SignatureFailure::untrusted, text_no_digital_signature};
  // Absent counts as not allowed: a certificate without any stated use is no code-signing certificate.
  if ((extensions & EXFLAG_XKUSAGE) == 0 || (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) == 0)
    return SignatureProblem{SignatureFailure::untrusted, text_no_code_signing};

  if (!publisher.pinned_keys.empty()) {
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    bool pinned = false;
    for (int i = 0; chain != nullptr && i < sk_X509_num(chain) && !pinned; ++i) {
      const std::string key = key_digest_hex(sk_X509_value(chain, i));
      pinned = std::find(publisher.pinned_keys.begin(), publisher.pinned_keys.end(), key) != publisher.pinned_keys.end();
    }
    if (!pinned) return SignatureProblem{SignatureFailure::untrusted, text_not_pinned};
  }

  const std::optional<std::string> name = common_name(signer);
  if (!name || *name != publisher.common_name) return SignatureProblem{SignatureFailure::wrong_publisher, name.value_or("")};
  return std::nullopt;
}

std::optional<SignatureProblem> check(const SharedFile& file, std::uint64_t signed_length,
                                      std::span<const unsigned char> signature, const Publisher& publisher) {
  const unsigned char* cursor = signature.data();
  CmsPointer cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(signature.size())));
  if (cms == nullptr || cursor != signature.data() + signature.size() ||
      OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
    return SignatureProblem{SignatureFailure::damaged, text_not_cms};
  if (CMS_is_detached(cms.get()) != 1) return SignatureProblem{SignatureFailure::damaged, text_not_detached};
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1)
    return SignatureProblem{SignatureFailure::damaged, text_signer_count};
  CMS_SignerInfo* signer_info = sk_CMS_SignerInfo_value(signers, 0);
  if (!strong_digest(signer_info)) return SignatureProblem{SignatureFailure::damaged, text_weak_digest};

  SignedBytes bytes{&file, signed_length, 0, std::nullopt};
  BioPointer content(BIO_new(signed_bytes_method()));
  if (content == nullptr) return SignatureProblem{SignatureFailure::damaged, openssl_error_detail()};
  BIO_set_data(content.get(), &bytes);
  BIO_set_init(content.get(), 1);
  // The signature alone first (CMS_NO_SIGNER_CERT_VERIFY); the signer's chain follows.
  if (CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    if (bytes.read_error) return SignatureProblem{SignatureFailure::unreadable, bytes.read_error->text()};
    switch (ERR_GET_REASON(ERR_peek_last_error())) {
      case CMS_R_VERIFICATION_FAILURE:
      case CMS_R_CONTENT_VERIFY_ERROR:
        return SignatureProblem{SignatureFailure::altered, {}};
      case CMS_R_SIGNER_CERTIFICATE_NOT_FOUND:
        return SignatureProblem{SignatureFailure::damaged, text_signer_certificate_missing};
      default:
        return SignatureProblem{SignatureFailure::damaged, openssl_error_detail()};
    }
  }
  // Every signed byte must have been covered; a file that shrank meanwhile was not.
  if (bytes.position != bytes.length) return SignatureProblem{SignatureFailure::altered, {}};

  // The certificate that signed, never another one that merely came along.
  X509* signer = nullptr;
  CMS_SignerInfo_get0_algs(signer_info, nullptr, &signer, nullptr, nullptr);
  if (signer == nullptr) return SignatureProblem{SignatureFailure::damaged, text_signer_certificate_missing};
  return check_signer(signer, cms.get(), publisher);
}

}  // namespace

std::optional<SignatureProblem> verify_detached_signature(const SharedFile& file, std::uint64_t signed_length,
                                                          std::span<const unsigned char> signature,
                                                          const Publisher& publisher) {
  ERR_clear_error();
  std::optional<SignatureProblem> problem = check(file, signed_length, signature, publisher);
  // What OpenSSL noted on the way is not for whoever uses OpenSSL next on this thread.
  ERR_clear_error();
  return problem;
}

}  // namespace platform
