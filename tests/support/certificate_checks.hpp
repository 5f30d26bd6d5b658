// How the HTTP client of this build words a refused server certificate and a refused
// connection in its failure causes: OpenSSL's verify results on Linux, the system
// chain engine's errors on Windows.
#pragma once

#include <string>

namespace testsupport {

struct CertificateRefusals {
  std::string untrusted_root;
  std::string other_name;
  std::string expired;
  std::string ca_for_another_usage;
};

[[nodiscard]] const CertificateRefusals& certificate_refusals();

// The system error text of a connection that nothing accepted.
[[nodiscard]] std::string connection_refused_text();

}  // namespace testsupport
