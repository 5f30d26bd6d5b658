// SHA-256 with CNG, which the archive signature's check uses too.
#include "platform/sha256.hpp"

#include <windows.h>
#include <bcrypt.h>

#include "platform/signature/code_signature.hpp"  // pin_text
#include "platform/win32/hash.hpp"

namespace platform {

struct Sha256::State {
  win32::Hash hash{BCRYPT_SHA256_ALGORITHM};
  bool failed = !hash.ok();
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::add(const void* bytes, std::size_t size) {
  if (!state_->failed) state_->failed = !state_->hash.add(static_cast<const BYTE*>(bytes), size);
}

std::string Sha256::finish() {
  if (state_->failed) return {};
  const std::vector<BYTE> digest = state_->hash.finish();
  if (digest.size() != 32) return {};
  return pin_text(std::span<const unsigned char, 32>(digest.data(), 32));
}

}  // namespace platform
