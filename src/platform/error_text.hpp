// The system error text that log lines and failure lines carry for an operating-system error code.
#pragma once

#include <string>

namespace platform {

// The operating system's own error code for the last failed call on this thread
// (errno on POSIX, GetLastError on Windows).
[[nodiscard]] int last_error_code();

// "<the system's message for the code> (os error <code>)".
[[nodiscard]] std::string system_error_text(int code);

}  // namespace platform
