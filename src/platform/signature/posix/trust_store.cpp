/*
 * Builds and verifies certificate chains with OpenSSL, loading the default trust paths anew for
 * each verification, so no store is shared between calls.
 */
#include "platform/signature/posix/trust_store.hpp"

namespace platform::posix {
namespace {

using StoreContextPointer = std::unique_ptr<X509_STORE_CTX, OpensslDeleter<X509_STORE_CTX_free>>;

}  // namespace

StorePointer system_trust_store() {
  StorePointer store(X509_STORE_new());
  if (store != nullptr && X509_STORE_set_default_paths(store.get()) != 1) store.reset();
  return store;
}

Result<CertificateStack, ChainFailure> verify_chain(X509* leaf, STACK_OF(X509) * carried, int purpose,
                                                   std::optional<std::time_t> at) {
  // Declared before the context, which only borrows the store, so that the context is destroyed
  // first.
  const StorePointer store = system_trust_store();
  if (store == nullptr) return ChainFailure{ChainFailure::Stage::store};
  StoreContextPointer context(X509_STORE_CTX_new());
  // The carried certificates are given as untrusted: they can fill in the path, but do not become
  // roots by being carried.
  if (context == nullptr || X509_STORE_CTX_init(context.get(), store.get(), leaf, carried) != 1)
    return ChainFailure{ChainFailure::Stage::setup};
  X509_STORE_CTX_set_purpose(context.get(), purpose);
  if (at) X509_STORE_CTX_set_time(context.get(), 0, *at);
  if (X509_verify_cert(context.get()) != 1)
    return ChainFailure{ChainFailure::Stage::verify, X509_STORE_CTX_get_error(context.get()),
                        X509_STORE_CTX_get_error_depth(context.get())};
  // get1 takes a reference on each certificate, so the chain outlives the context.
  CertificateStack chain(X509_STORE_CTX_get1_chain(context.get()));
  if (chain == nullptr) return ChainFailure{ChainFailure::Stage::setup};
  return chain;
}

}  // namespace platform::posix
