// The current user's root store, where the Windows tests trust the CAs they sign with;
// the tests' Wine prefix keeps it between runs.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "platform/win32/crypto_owners.hpp"

namespace testsupport {

// Adds a DER certificate (replacing one already there); false when that fails.
inline bool add_to_user_roots(std::span<const unsigned char> der) {
  const platform::win32::CertificateStore root(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root"));
  return root && CertAddEncodedCertificateToStore(root.get(), X509_ASN_ENCODING, der.data(),
                                                  static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                  nullptr) != FALSE;
}

// The same for a DER file; false also when it cannot be read or is empty.
inline bool add_file_to_user_roots(const std::filesystem::path& der_file) {
  std::ifstream in(der_file, std::ios::binary);
  const std::vector<unsigned char> der{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return !der.empty() && add_to_user_roots(der);
}

}  // namespace testsupport
