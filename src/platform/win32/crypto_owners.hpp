// Owners (owner.hpp) of what CryptoAPI and CNG hand out: certificates, stores,
// chains, messages, hash objects and their algorithm providers.
#pragma once

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include "platform/win32/owner.hpp"

namespace platform::win32 {

struct CertificateContextTraits : NullIsNone<PCCERT_CONTEXT> {
  static void free(Handle certificate) noexcept { CertFreeCertificateContext(certificate); }
};
using CertificateContext = Owner<CertificateContextTraits>;

struct CertificateStoreTraits : NullIsNone<HCERTSTORE> {
  static void free(Handle store) noexcept { CertCloseStore(store, 0); }
};
using CertificateStore = Owner<CertificateStoreTraits>;

struct CertificateChainTraits : NullIsNone<PCCERT_CHAIN_CONTEXT> {
  static void free(Handle chain) noexcept { CertFreeCertificateChain(chain); }
};
using CertificateChain = Owner<CertificateChainTraits>;

struct CryptMessageTraits : NullIsNone<HCRYPTMSG> {
  static void free(Handle message) noexcept { CryptMsgClose(message); }
};
using CryptMessage = Owner<CryptMessageTraits>;

struct AlgorithmProviderTraits : NullIsNone<BCRYPT_ALG_HANDLE> {
  static void free(Handle provider) noexcept { BCryptCloseAlgorithmProvider(provider, 0); }
};
using AlgorithmProvider = Owner<AlgorithmProviderTraits>;

struct HashObjectTraits : NullIsNone<BCRYPT_HASH_HANDLE> {
  static void free(Handle hash) noexcept { BCryptDestroyHash(hash); }
};
using HashObject = Owner<HashObjectTraits>;

struct KeyHandleTraits : NullIsNone<BCRYPT_KEY_HANDLE> {
  static void free(Handle key) noexcept { BCryptDestroyKey(key); }
};
using KeyHandle = Owner<KeyHandleTraits>;

}  // namespace platform::win32
