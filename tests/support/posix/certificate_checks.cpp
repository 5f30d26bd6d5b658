#include "support/certificate_checks.hpp"

namespace testsupport {

bool system_checks_server_certificates() { return true; }

}  // namespace testsupport
