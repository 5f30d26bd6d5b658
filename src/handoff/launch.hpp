// Last step of the hand-off: find the setup program, verify its signature, start it.
#pragma once

#include <filesystem>
#include <functional>

#include "handoff/outcome.hpp"
#include "platform/result.hpp"
#include "platform/signature/code_signature.hpp"

namespace quorvane::handoff {

// Writes nothing itself: each step passed goes to `progress`. Started once the setup
// program runs; the failure when it is missing, unverified or fails to start.
[[nodiscard]] HandoffResult start_setup_program(const std::filesystem::path& extraction_folder,
                                                const ProgressSink& progress);

// Starts the setup program that passed the check: the system's process start for the
// updater (platform::start_program), one that starts nothing for the release check.
using ProgramStart = std::function<platform::Result<void>(const platform::VerifiedProgram&)>;
[[nodiscard]] HandoffResult start_setup_program(const std::filesystem::path& extraction_folder,
                                                const ProgressSink& progress, const ProgramStart& start);

}  // namespace quorvane::handoff
