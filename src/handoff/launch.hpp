// Last step of the hand-off: find the setup program, verify its signature, start it.
#pragma once

#include <filesystem>

#include "handoff/outcome.hpp"

namespace quorvane::handoff {

// Writes nothing itself: each step passed goes to `progress`. Started once the setup
// program runs; the failure when it is missing, unverified or fails to start.
[[nodiscard]] HandoffResult start_setup_program(const std::filesystem::path& extraction_folder,
                                                const ProgressSink& progress);

}  // namespace quorvane::handoff
