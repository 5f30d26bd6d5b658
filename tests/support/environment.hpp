// Setting and removing environment variables of the test process, by each system's
// own call (setenv is POSIX only), and putting them back when a scope ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Nothing as the value removes the variable.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

// A path the test's build put in the variable; empty when it is not set. (Under Wine
// the build machine's absolute paths are reached on drive Z.)
std::filesystem::path path_from_environment(const char* name);

// Variables changed for one scope; each gets back the value it had before (or is
// removed again), the last change undone first.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) set(name, value);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_environment_variable(it->first, it->second);
  }

  // Nothing as the value removes the variable.
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    set_environment_variable(name, value);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testsupport
