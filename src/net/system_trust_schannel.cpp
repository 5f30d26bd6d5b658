// Schannel builds (Windows): Schannel verifies against the Windows certificate store
// by default, so there is nothing to add; verification itself stays switched on.
#include "net/system_trust.hpp"

namespace quorvane::net {

bool use_system_trust(CURL* handle) {
  return curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
}

}  // namespace quorvane::net
