#include <cstdlib>

#include "support/environment.hpp"

namespace testsupport {

// _putenv_s changes the C runtime's copy and the process environment that
// GetEnvironmentVariable reads; an empty value removes the variable.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  _putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace testsupport
