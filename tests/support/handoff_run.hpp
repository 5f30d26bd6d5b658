// The hand-off run as the updater runs it: its lines written, and the process ended
// with status 0 once the setup program has started. Returns only after a failure.
// For targets that link the hand-off library.
#pragma once

#include <filesystem>

#include "handoff/report.hpp"
#include "platform/exit.hpp"
#include "scratch_folder.hpp"

namespace testsupport {

// A temporary folder as the hand-off meets it, made inside a scratch folder, with the
// places of the update archive and of the extraction folder in it (neither made).
struct HandoffPlaces {
  std::filesystem::path temp;
  std::filesystem::path zip;
  std::filesystem::path folder;
};

inline HandoffPlaces handoff_places_in(const ScratchFolder& scratch) {
  const std::filesystem::path temp = scratch / "tmp";
  std::filesystem::create_directory(temp);
  return {temp, temp / "Quorvane_Update.zip", temp / "Quorvane_Extracted"};
}

inline void hand_off_as_the_updater(const std::filesystem::path& update_archive,
                                    const quorvane::handoff::ReleaseExpectations& expected = {}) {
  if (quorvane::handoff::extract_update_archive(update_archive, expected)) platform::exit_process(0);
}

inline void start_setup_program_as_the_updater(const std::filesystem::path& extraction_folder) {
  if (quorvane::handoff::launch_setup_program(extraction_folder)) platform::exit_process(0);
}

}  // namespace testsupport
