// The system error text that log lines and failure lines carry for an operating-system error code.
#pragma once

#include <string>

namespace platform {

// The operating system's own error code for the last failed call on this thread
// (errno on POSIX, GetLastError on Windows).
[[nodiscard]] int last_error_code();

// "<the system's message for the code> (os error <code>)".
[[nodiscard]] std::string system_error_text(int code);

// The text of the last failed call on this thread.
[[nodiscard]] inline std::string last_error_text() { return system_error_text(last_error_code()); }

// A failed system call, kept as its code so the text is made only when it is shown.
struct SystemError {
  int code = 0;

  [[nodiscard]] std::string text() const { return system_error_text(code); }
  friend bool operator==(const SystemError&, const SystemError&) = default;
};

// The last failed call on this thread, as the failure it returns.
[[nodiscard]] inline SystemError last_system_error() { return SystemError{last_error_code()}; }

// The system's own error for a disk that is full (ENOSPC; ERROR_DISK_FULL), for a
// write refused because it would not fit.
[[nodiscard]] SystemError disk_full_error();

}  // namespace platform
