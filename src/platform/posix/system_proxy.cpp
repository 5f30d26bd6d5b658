#include "platform/system_proxy.hpp"

namespace platform {

std::optional<std::string> system_https_proxy() { return std::nullopt; }

}  // namespace platform
