// The system's trust store and the one way a chain is verified against it, for the
// signer of a signature and for a timestamp's authority alike: OpenSSL's default
// paths (SSL_CERT_FILE and SSL_CERT_DIR honoured, as every OpenSSL program does), a
// purpose, and the time the chain is judged at.
#pragma once

#include <ctime>
#include <memory>
#include <optional>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "platform/signature/posix/openssl.hpp"
#include "platform/result.hpp"

namespace platform::posix {

using StorePointer = std::unique_ptr<X509_STORE, OpensslDeleter<X509_STORE_free>>;

struct CertificateStackDeleter {
  void operator()(STACK_OF(X509) * stack) const noexcept { sk_X509_pop_free(stack, X509_free); }
};
using CertificateStack = std::unique_ptr<STACK_OF(X509), CertificateStackDeleter>;

// The system's trusted roots; null when they cannot be loaded.
[[nodiscard]] StorePointer system_trust_store();

// Why a chain was not verified: the store could not be loaded, the verifier could not
// be set up (OpenSSL's error queue says why), or the chain failed with the verifier's
// error, found at `depth` (0: the leaf).
struct ChainFailure {
  enum class Stage { store, setup, verify };
  Stage stage;
  int error = 0;
  int depth = 0;
};

// `leaf`'s chain through the `carried` certificates to a root of the system's store,
// verified for `purpose` (an X509_PURPOSE_*) at `at` when given, else now: the leaf
// first, the root last.
[[nodiscard]] Result<CertificateStack, ChainFailure> verify_chain(X509* leaf, STACK_OF(X509) * carried, int purpose,
                                                                 std::optional<std::time_t> at);

}  // namespace platform::posix
