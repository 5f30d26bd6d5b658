// Owners (owner.hpp) of what CryptoAPI and CNG hand out: certificates, stores,
// chains, messages, hash objects and their algorithm providers.
#pragma once

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include "platform/win32/owner.hpp"

namespace platform::win32 {

struct CertificateContextTraits {
  using Handle = PCCERT_CONTEXT;
  static Handle none() noexcept { return nullptr; }
  static void free(Handle certificate) noexcept { CertFreeCertificateContext(certificate); }
};
using CertificateContext = Owner<CertificateContextTraits>;

struct CertificateStoreTraits {
  using Handle = HCERTSTORE;
  static Handle none() noexcept { return nullptr; }
  static void free(Handle store) noexcept { CertCloseStore(store, 0); }
};
using CertificateStore = Owner<CertificateStoreTraits>;

struct CertificateChainTraits {
  using Handle = PCCERT_CHAIN_CONTEXT;
  static Handle none() noexcept { return nullptr; }
  static void free(Handle chain) noexcept { CertFreeCertificateChain(chain); }
};
using CertificateChain = Owner<CertificateChainTraits>;

struct CryptMessageTraits {
  using Handle = HCRYPTMSG;
  static Handle none() noexcept { return nullptr; }
  static void free(Handle message) noexcept { CryptMsgClose(message); }
};
using CryptMessage = Owner<CryptMessageTraits>;

struct AlgorithmProviderTraits {
  using Handle = BCRYPT_ALG_HANDLE;
  static Handle none() noexcept { return nullptr; }
  static void free(Handle provider) noexcept { BCryptCloseAlgorithmProvider(provider, 0); }
};
using AlgorithmProvider = Owner<AlgorithmProviderTraits>;

struct HashObjectTraits {
  using Handle = BCRYPT_HASH_HANDLE;
  static Handle none() noexcept { return nullptr; }
  static void free(Handle hash) noexcept { BCryptDestroyHash(hash); }
};
using HashObject = Owner<HashObjectTraits>;

struct KeyHandleTraits {
  using Handle = BCRYPT_KEY_HANDLE;
  static Handle none() noexcept { return nullptr; }
  static void free(Handle key) noexcept { BCryptDestroyKey(key); }
};
using KeyHandle = Owner<KeyHandleTraits>;

}  // namespace platform::win32
