// Trust for Schannel builds: the Windows certificate store. The CA goes into the
// current user's root store, which the tests' Wine prefix keeps; the system's other
// roots stay trusted too, so "only" holds for the CAs the tests make.
#include <windows.h>
#include <wincrypt.h>

#include <openssl/x509.h>

#include <stdexcept>
#include <vector>

#include "support/test_ca.hpp"

namespace testsupport {

void trust_only(const TestCa& ca, const std::filesystem::path&) {
  X509* certificate = ca.authority().certificate.get();
  const int length = i2d_X509(certificate, nullptr);
  if (length <= 0) throw std::runtime_error("test CA: DER encoding failed");
  std::vector<unsigned char> der(static_cast<std::size_t>(length));
  unsigned char* out = der.data();
  i2d_X509(certificate, &out);
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (root == nullptr) throw std::runtime_error("test CA: the root store cannot be opened");
  const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(root, 0);
  if (!added) throw std::runtime_error("test CA: adding it to the root store failed");
}

}  // namespace testsupport
