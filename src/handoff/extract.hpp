// The hand-off after a finished download: extract the update archive into the
// extraction folder, then verify and start the setup program.
#pragma once

#include <filesystem>

#include "handoff/expected_release.hpp"
#include "handoff/launch.hpp"
#include "handoff/outcome.hpp"
#include "platform/result.hpp"

namespace quorvane::handoff {

// Writes nothing itself: each step passed goes to `progress`, and the outcome is the
// value returned. The extraction folder lies in the temporary folder, looked up here.
// Right after the first step the archive is held against `expected`: the archive the
// version record names, and (with the archive signature) the version it announced.
[[nodiscard]] HandoffResult hand_off(const std::filesystem::path& update_archive, const ProgressSink& progress,
                                     const ReleaseExpectations& expected = {});

// The same steps into the extraction folder given (or the reason there is none), the
// verified setup program handed to `start`: the release check (tools/release-check)
// judges a release with exactly the updater's checks and only its start replaced.
[[nodiscard]] HandoffResult hand_off_into(const std::filesystem::path& update_archive,
                                          const platform::Result<std::filesystem::path>& extraction_folder,
                                          const ProgressSink& progress, const ProgramStart& start,
                                          const ReleaseExpectations& expected = {});

}  // namespace quorvane::handoff
