// Starting the checked setup program as a process of its own, which the updater
// neither waits for nor watches.
#pragma once

#include "platform/signature/code_signature.hpp"
#include "platform/result.hpp"

namespace platform {

// Starts the very file that was checked, with its path as the only argument (argument
// 0) and the updater's environment, standard streams and current folder. Ok once the
// system has started it; the system's error when it refuses.
[[nodiscard]] Result<void> start_program(const VerifiedProgram& program);

}  // namespace platform
