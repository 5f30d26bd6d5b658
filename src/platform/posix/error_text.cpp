#include "platform/error_text.hpp"

#include <cerrno>
#include <cstring>

namespace platform {

int last_error_code() { return errno; }

std::string system_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

SystemError disk_full_error() { return SystemError{ENOSPC}; }

}  // namespace platform
