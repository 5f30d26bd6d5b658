// Ending the process at once.
#pragma once

namespace platform {

// Flushes standard output and standard error, then ends the process with the
// status without running destructors or joining threads: workers may still be
// blocked in the network and must not hold the exit up.
[[noreturn]] void exit_process(int status);

}  // namespace platform
