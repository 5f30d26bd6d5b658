// Reading the proxy out of the user's Internet Settings ("ProxyEnable" and
// "ProxyServer"), apart from the registry so that the forms can be tested.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

// ProxyServer is either one "host:port" for every protocol, or a list such as
// "http=host:80;https=host:443" of which the https entry is the one for us.
// Nothing when the proxy is switched off or no entry applies to HTTPS.
[[nodiscard]] std::optional<std::string> https_proxy_from_settings(bool enabled, std::wstring_view server);

}  // namespace platform::win32
