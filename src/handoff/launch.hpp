// Last step of the hand-off: find the setup program, verify its signature, start it, end the updater.
#pragma once

#include <filesystem>

namespace quorvane::handoff {

// Ends the process with status 0 once the setup program has started; returns
// after writing its error lines when it is missing, unverified or fails to start.
void launch_setup_program(const std::filesystem::path& extraction_folder);

}  // namespace quorvane::handoff
