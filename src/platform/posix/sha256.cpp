// SHA-256 with OpenSSL, which the program links for its signatures anyway.
#include "platform/sha256.hpp"

#include <openssl/evp.h>

#include "platform/signature/code_signature.hpp"  // pin_text

namespace platform {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool failed = context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::add(const void* bytes, std::size_t size) {
  if (!state_->failed && EVP_DigestUpdate(state_->context, bytes, size) != 1) state_->failed = true;
}

std::string Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (state_->failed || EVP_DigestFinal_ex(state_->context, digest, &length) != 1 || length != 32) return {};
  return pin_text(std::span<const unsigned char, 32>(digest, 32));
}

}  // namespace platform
