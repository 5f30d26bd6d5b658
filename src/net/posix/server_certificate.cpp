// OpenSSL builds: OpenSSL verifies the chain and libcurl the name during the handshake,
// so there is nothing to add; a refusal's reason is OpenSSL's verify result.
#include <openssl/x509.h>

#include "net/server_certificate.hpp"

namespace quorvane::net {

platform::Result<void, CURLcode> ServerCertificateCheck::attach(CURL* handle) {
  handle_ = handle;
  return {};
}

std::string ServerCertificateCheck::refusal(CURL* handle, CURLcode code) const {
  long verify_result = X509_V_OK;
  if (curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verify_result) != CURLE_OK) verify_result = X509_V_OK;
  // With the chain accepted, libcurl refuses a certificate only for its names, and
  // records no reason of OpenSSL's for that.
  if (code == CURLE_PEER_FAILED_VERIFICATION && (verify_result == X509_V_OK || verify_result == X509_V_ERR_UNSPECIFIED))
    return "it does not name the server";
  if (verify_result != X509_V_OK) return X509_verify_cert_error_string(verify_result);
  return {};
}

}  // namespace quorvane::net
