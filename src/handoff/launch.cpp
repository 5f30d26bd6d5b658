#include "handoff/launch.hpp"

namespace quorvane::handoff {

void launch_setup_program(const std::filesystem::path&) {}

}  // namespace quorvane::handoff
