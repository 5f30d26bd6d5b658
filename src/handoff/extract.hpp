// The hand-off after a finished download: extract the update archive into the
// extraction folder, then verify and start the setup program.
#pragma once

#include <filesystem>

#include "handoff/expected_release.hpp"
#include "handoff/outcome.hpp"

namespace quorvane::handoff {

// Writes nothing itself: each step passed goes to `progress`, and the outcome is the
// value returned. The extraction folder lies in the temporary folder, looked up here.
// Right after the first step the archive is held against `expected`: the archive the
// version record names, and (with the archive signature) the version it announced.
[[nodiscard]] HandoffResult hand_off(const std::filesystem::path& update_archive, const ProgressSink& progress,
                                     const ReleaseExpectations& expected = {});

}  // namespace quorvane::handoff
