/*
 * Windows wording for refusals: the certificate texts sit in one static object returned by
 * reference, while the refused-connection text is asked of the system on each call.
 */
#include <winsock2.h>

#include "platform/error_text.hpp"
#include "support/certificate_checks.hpp"

namespace testsupport {

const CertificateRefusals& certificate_refusals() {
  // Filled by position, so the order here must follow the fields of CertificateRefusals.
  static const CertificateRefusals refusals{
      "it does not chain to a trusted root (CERT_E_CHAINING)",
      "it names another host (CERT_E_CN_NO_MATCH)",
      "a certificate of its chain has expired or is not yet valid (CERT_E_EXPIRED)",
      "a certificate of its chain is not allowed for TLS servers (CERT_E_WRONG_USAGE)",
  };
  return refusals;
}

std::string connection_refused_text() { return platform::system_error_text(WSAECONNREFUSED); }

}  // namespace testsupport
