// A CNG hash of one algorithm (BCRYPT_SHA256_ALGORITHM and its kin): the digest of
// the archive as it is written, and the digests of the signature checks.
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <cstddef>
#include <vector>

#include "platform/win32/crypto_owners.hpp"

namespace platform::win32 {

class Hash {
 public:
  explicit Hash(const wchar_t* algorithm) {
    if (BCryptOpenAlgorithmProvider(algorithm_.put(), algorithm, nullptr, 0) != 0) return;
    if (BCryptCreateHash(algorithm_.get(), hash_.put(), nullptr, 0, nullptr, 0, 0) != 0) hash_.reset();
  }
  // False when the algorithm or its hash object could not be had.
  [[nodiscard]] bool ok() const { return static_cast<bool>(hash_); }
  // False when CNG refused the bytes.
  bool add(const BYTE* data, std::size_t size) {
    // CNG takes a ULONG at a time.
    while (size > 0) {
      const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
      if (BCryptHashData(hash_.get(), const_cast<PUCHAR>(data), piece, 0) != 0) return false;
      data += piece;
      size -= piece;
    }
    return true;
  }
  // The digest; empty when CNG cannot give it.
  [[nodiscard]] std::vector<BYTE> finish() {
    DWORD length = 0, got = 0;
    if (BCryptGetProperty(hash_.get(), BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got,
                          0) != 0)
      return {};
    std::vector<BYTE> digest(length);
    if (BCryptFinishHash(hash_.get(), digest.data(), length, 0) != 0) return {};
    return digest;
  }

 private:
  // Declared first, so that the hash made from it goes first.
  AlgorithmProvider algorithm_;
  HashObject hash_;
};

}  // namespace platform::win32
