// Trust for Schannel builds: the Windows certificate store. The CA goes into the
// current user's root store, which the tests' Wine prefix keeps; the system's other
// roots stay trusted too, so "only" holds for the CAs the tests make.
#include <openssl/x509.h>

#include <stdexcept>
#include <vector>

#include "support/test_ca.hpp"
#include "support/win32/user_roots.hpp"

namespace testsupport {

void trust_only(const TestCa& ca, const std::filesystem::path&) {
  X509* certificate = ca.authority().certificate.get();
  const int length = i2d_X509(certificate, nullptr);
  if (length <= 0) throw std::runtime_error("test CA: DER encoding failed");
  std::vector<unsigned char> der(static_cast<std::size_t>(length));
  unsigned char* out = der.data();
  i2d_X509(certificate, &out);
  if (!add_to_user_roots(der)) throw std::runtime_error("test CA: adding it to the root store failed");
}

}  // namespace testsupport
