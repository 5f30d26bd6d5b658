// Setting and removing environment variables of the test process, by each system's
// own call (setenv is POSIX only).
#pragma once

#include <optional>
#include <string>

namespace testsupport {

// Nothing as the value removes the variable.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

}  // namespace testsupport
