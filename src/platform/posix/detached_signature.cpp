// A detached CMS signature checked with OpenSSL, the signed bytes streamed from the
// caller's open file into the digest so that a large archive is never held in memory.
#include "platform/detached_signature.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/posix/publisher_trust.hpp"
#include "platform/posix/signature_structure.hpp"

namespace platform {
namespace {

// The details of the failures, in one place.
constexpr const char* text_not_cms = "the signature is not PKCS#7 signed data";
constexpr const char* text_not_detached = "the signature carries the signed content itself";
constexpr const char* text_signer_count = "the signature must have exactly one signer";
constexpr const char* text_weak_digest = "the signature's digest is not SHA-256 or stronger";
constexpr const char* text_signer_certificate_missing = "the signer's certificate is not in the signature";

template <auto free_function>
struct OpensslDeleter {
  template <class T>
  void operator()(T* p) const noexcept {
    free_function(p);
  }
};
using CmsPointer = std::unique_ptr<CMS_ContentInfo, OpensslDeleter<CMS_ContentInfo_free>>;
using BioPointer = std::unique_ptr<BIO, OpensslDeleter<BIO_free>>;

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
  if (auto fault = posix::signature_structure_fault(signature))
    return SignatureProblem{SignatureFailure::damaged, std::move(*fault)};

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
  posix::CertificateStack carried(CMS_get1_certs(cms.get()));
  if (auto failure = posix::trust_signer(signer, carried.get(), publisher))
    return SignatureProblem{failure->kind, std::move(failure->detail)};
  return std::nullopt;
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
