#include "support/scratch_folder.hpp"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

// A new folder under a random name, made only by us (create_directory fails on a
// name that exists) and readable by us only; portable, unlike mkdtemp.
ScratchFolder::ScratchFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / ("quorvane-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no scratch folder");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
