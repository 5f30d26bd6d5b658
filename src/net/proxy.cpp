#include "net/proxy.hpp"

#include <array>
#include <cstdlib>

#include "platform/system_proxy.hpp"

namespace quorvane::net {

namespace {

bool names_something(const EnvironmentLookup& lookup, const char* name) {
  const auto value = lookup(name);
  return value.has_value() && !value->empty();
}

}  // namespace

bool environment_names_proxy(const EnvironmentLookup& lookup) {
  constexpr std::array always{"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
  for (const char* name : always)
    if (names_something(lookup, name)) return true;
  if (lookup("REQUEST_METHOD").has_value()) return false;
  return names_something(lookup, "HTTP_PROXY") || names_something(lookup, "http_proxy");
}

std::optional<std::string> system_proxy_setting() {
  // Windows: "ProxyServer" when "ProxyEnable" is set, in the current user's key
  // "Software\Microsoft\Windows\CurrentVersion\Internet Settings". Other systems
  // have no such setting.
  return platform::system_https_proxy();
}

std::optional<std::string> explicit_proxy(const EnvironmentLookup& lookup) {
  // Every request is HTTPS, for which libcurl consults https_proxy/HTTPS_PROXY,
  // all_proxy/ALL_PROXY and no_proxy/NO_PROXY on its own and never HTTP_PROXY, so
  // the REQUEST_METHOD rule holds already; what libcurl cannot know is the system
  // setting, which applies only when no variable names a proxy.
  if (environment_names_proxy(lookup)) return std::nullopt;
  return system_proxy_setting();
}

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace quorvane::net
