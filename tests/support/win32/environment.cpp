#include <cstdlib>

#include "support/environment.hpp"

namespace testsupport {

// _putenv_s changes the C runtime's copy and the process environment that
// GetEnvironmentVariable reads; an empty value removes the variable.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  _putenv_s(name.c_str(), value ? value->c_str() : "");
}

std::filesystem::path path_from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return {};
  std::string path = value;
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  return std::filesystem::path(path);
}

}  // namespace testsupport
