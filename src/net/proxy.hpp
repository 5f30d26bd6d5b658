// Which proxy a request goes through: the proxy environment variables, and only when
// they name none, the user's system proxy setting.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorvane::net {

// Reads one environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// True when a proxy variable names a proxy: HTTPS_PROXY, ALL_PROXY and HTTP_PROXY,
// each also in lower case. HTTP_PROXY and http_proxy do not count when REQUEST_METHOD
// is set: under a CGI server the request's own "Proxy:" header arrives as HTTP_PROXY.
[[nodiscard]] bool environment_names_proxy(const EnvironmentLookup& lookup);

// The user's system proxy ("host:port") for when the environment names none.
[[nodiscard]] std::optional<std::string> system_proxy_setting();

// The proxy to configure explicitly for a request, or nothing to leave the choice to
// the HTTP client, which reads the proxy variables (and NO_PROXY) itself.
[[nodiscard]] std::optional<std::string> explicit_proxy(const EnvironmentLookup& lookup);

// The process environment.
[[nodiscard]] std::optional<std::string> process_environment(const char* name);

}  // namespace quorvane::net
