// Making a libcurl handle verify servers against the system's trust store, whatever
// CA bundle the library was built to use by default.
#pragma once

#include <curl/curl.h>

#include "platform/result.hpp"

namespace quorvane::net {

// Configures the handle's certificate verification. Fails with libcurl's code when
// the TLS library refuses the configuration (the request must not go ahead then).
[[nodiscard]] platform::Result<void, CURLcode> use_system_trust(CURL* handle);

}  // namespace quorvane::net
