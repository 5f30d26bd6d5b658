// Adds a certificate (a DER file) to the current user's trusted roots, as a tester
// does by hand on Windows (certutil -user -addstore Root): under Wine this makes a
// private CA trusted in the prefix for both HTTPS and Authenticode.
// tools/wine-trust-ca.sh runs it in a build's Wine prefix.
//   quorvane-trust-ca <ca.der>
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/win32/crypto_owners.hpp"

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: quorvane-trust-ca <ca.der>\nAdds the certificate to the current user's trusted roots.\n");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvane-trust-ca <ca.der>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<unsigned char> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (der.empty()) {
    std::fprintf(stderr, "quorvane-trust-ca: cannot read %s\n", argv[1]);
    return 1;
  }
  const platform::win32::CertificateStore root(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root"));
  if (!root) {
    std::fprintf(stderr, "quorvane-trust-ca: cannot open the root store (error %lu)\n", GetLastError());
    return 1;
  }
  const BOOL added = CertAddEncodedCertificateToStore(root.get(), X509_ASN_ENCODING, der.data(),
                                                      static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                      nullptr);
  const DWORD error = GetLastError();
  if (!added) {
    std::fprintf(stderr, "quorvane-trust-ca: cannot add the certificate (error %lu)\n", error);
    return 1;
  }
  return 0;
}
