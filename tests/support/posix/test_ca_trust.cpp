// Trust for OpenSSL builds: the default verify paths, which every OpenSSL program
// takes from SSL_CERT_FILE and SSL_CERT_DIR.
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/test_ca.hpp"

namespace testsupport {

void trust_only(const TestCa& ca, const std::filesystem::path& folder) {
  const auto file = folder / "trusted-ca.pem";
  const auto empty_folder = folder / "trusted-ca.d";
  std::filesystem::create_directories(empty_folder);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << ca.authority().certificate_pem();
  if (setenv("SSL_CERT_FILE", file.c_str(), 1) != 0 || setenv("SSL_CERT_DIR", empty_folder.c_str(), 1) != 0)
    throw std::runtime_error("test CA: setenv failed");
}

}  // namespace testsupport
