// What the hand-off after a finished download reports: each step it passes, and
// either the setup program started or the one failure that stopped it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "platform/result.hpp"

namespace quorvane::handoff {

// The steps passed, in the order they happen.
struct UpdateArchiveFound {
  std::filesystem::path update_archive;
};
struct UpdateArchiveOpened {};
struct Extracted {
  std::filesystem::path extraction_folder;
};
struct CheckingSetupProgram {
  std::filesystem::path setup_program;
};
struct SetupProgramFound {};
using Progress = std::variant<UpdateArchiveFound, UpdateArchiveOpened, Extracted, CheckingSetupProgram, SetupProgramFound>;

// Told of each step as it is passed, before the next one begins.
using ProgressSink = std::function<void(const Progress&)>;

enum class FailureKind {
  update_archive_missing,      // path: the update archive
  update_archive_not_opened,   // detail: why
  update_archive_not_announced,  // detail: how it differs from the archive the version record names
  update_archive_unsigned,     // detail: why its signature was refused
  update_archive_unreadable,   // detail: why its directory could not be read
  extraction_failed,           // detail: why
  setup_program_missing,       // nothing more
  setup_program_unsigned,      // detail: why its signature was refused
  setup_program_not_started,   // detail: the system's error
};

struct HandoffFailure {
  FailureKind kind;
  std::string detail;
  std::filesystem::path path;
};

// The setup program is running; ending the updater is the caller's to do.
struct Started {};

using HandoffResult = platform::Result<Started, HandoffFailure>;

}  // namespace quorvane::handoff
