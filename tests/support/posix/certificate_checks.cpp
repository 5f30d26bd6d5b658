#include <cerrno>

#include "platform/error_text.hpp"
#include "support/certificate_checks.hpp"

namespace testsupport {

const CertificateRefusals& certificate_refusals() {
  static const CertificateRefusals refusals{
      "unable to get local issuer certificate",
      "it does not name the server",
      "certificate has expired",
      "unsuitable certificate purpose",
  };
  return refusals;
}

std::string connection_refused_text() { return platform::system_error_text(ECONNREFUSED); }

}  // namespace testsupport
