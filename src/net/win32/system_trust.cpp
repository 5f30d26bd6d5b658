// Schannel builds (Windows): Schannel verifies against the Windows certificate store
// by default, so there is nothing to add; verification itself stays switched on.
#include "net/curl_option.hpp"
#include "net/system_trust.hpp"

namespace quorvane::net {

platform::Result<void, CURLcode> use_system_trust(CURL* handle) {
  TRY(set_option(handle, CURLOPT_SSL_VERIFYPEER, 1L));
  TRY(set_option(handle, CURLOPT_SSL_VERIFYHOST, 2L));
  return {};
}

}  // namespace quorvane::net
