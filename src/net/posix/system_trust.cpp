// OpenSSL builds: trust what OpenSSL's default verify paths hold, so SSL_CERT_FILE
// and SSL_CERT_DIR work as they do for every OpenSSL program. libcurl would otherwise
// load the bundle path compiled into it and ignore both variables.
#include <openssl/ssl.h>

#include "net/curl_option.hpp"
#include "net/system_trust.hpp"

namespace quorvane::net {

namespace {

CURLcode load_default_verify_paths(CURL*, void* ssl_context, void*) {
  // A missing store is no error here: verification then fails, as it must.
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_context));
  return CURLE_OK;
}

}  // namespace

platform::Result<void, CURLcode> use_system_trust(CURL* handle) {
  TRY(set_option(handle, CURLOPT_CAINFO, static_cast<const char*>(nullptr)));
  TRY(set_option(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr)));
  TRY(set_option(handle, CURLOPT_SSL_CTX_FUNCTION, &load_default_verify_paths));
  TRY(set_option(handle, CURLOPT_SSL_VERIFYPEER, 1L));
  TRY(set_option(handle, CURLOPT_SSL_VERIFYHOST, 2L));
  return {};
}

}  // namespace quorvane::net
