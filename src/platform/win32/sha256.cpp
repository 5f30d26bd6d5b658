// SHA-256 with CNG, which the archive signature's check uses too.
#include "platform/sha256.hpp"

#include <windows.h>
#include <bcrypt.h>

#include "platform/signature/code_signature.hpp"  // pin_text

namespace platform {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;
  State() {
    failed = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0;
    if (failed) algorithm = nullptr;
    if (!failed) failed = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0;
    if (failed) hash = nullptr;
  }
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::add(const void* bytes, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  // CNG takes a ULONG at a time.
  while (!state_->failed && size > 0) {
    const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (BCryptHashData(state_->hash, const_cast<PUCHAR>(at), piece, 0) != 0) state_->failed = true;
    at += piece;
    size -= piece;
  }
}

std::string Sha256::finish() {
  unsigned char digest[32];
  if (state_->failed || BCryptFinishHash(state_->hash, digest, sizeof digest, 0) != 0) return {};
  return pin_text(std::span<const unsigned char, 32>(digest, 32));
}

}  // namespace platform
