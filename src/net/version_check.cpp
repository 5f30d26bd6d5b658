#include "net/version_check.hpp"

namespace quorvane::net {

std::string fetch_latest_version() { return "Server Error"; }

}  // namespace quorvane::net
