// The hand-off's lines: one line on standard output (and in the update log) for each
// step passed, and the error lines of the failure that stopped it. The one place that
// turns the hand-off's values into text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "handoff/expected_release.hpp"
#include "handoff/outcome.hpp"

namespace quorvane::handoff {

void write_progress(const Progress& step);
void write_failure(const HandoffFailure& failure);
// The lines write_failure writes, without the update log: for the release check.
[[nodiscard]] std::vector<std::string> failure_lines(const HandoffFailure& failure);

// The hand-off with its lines written as it goes; the outcome is left to the caller,
// who ends the process once the setup program has started.
[[nodiscard]] HandoffResult extract_update_archive(const std::filesystem::path& update_archive,
                                                   const ReleaseExpectations& expected = {});
// The last step alone, with its lines.
[[nodiscard]] HandoffResult launch_setup_program(const std::filesystem::path& extraction_folder);

}  // namespace quorvane::handoff
