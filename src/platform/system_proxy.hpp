// The proxy that the user's system settings name for HTTPS requests, which the
// HTTP client uses only when no proxy environment variable names one.
#pragma once

#include <optional>
#include <string>

namespace platform {

// "host:port" (at times with a scheme in front), or nothing when the system names
// no proxy. Windows: the current user's Internet Settings in the registry. Other
// systems have no such setting of their own beyond the environment.
[[nodiscard]] std::optional<std::string> system_https_proxy();

}  // namespace platform
