// The hand-off run as the updater runs it: its lines written, and the process ended
// with status 0 once the setup program has started. Returns only after a failure.
// For targets that link the hand-off library.
#pragma once

#include <filesystem>

#include "handoff/report.hpp"
#include "platform/exit.hpp"

namespace testsupport {

inline void hand_off_as_the_updater(const std::filesystem::path& update_archive) {
  if (quorvane::handoff::extract_update_archive(update_archive)) platform::exit_process(0);
}

inline void start_setup_program_as_the_updater(const std::filesystem::path& extraction_folder) {
  if (quorvane::handoff::launch_setup_program(extraction_folder)) platform::exit_process(0);
}

}  // namespace testsupport
