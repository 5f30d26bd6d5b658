// A system call that a signal interrupts fails with EINTR without having done
// anything; it is simply made again. For calls that report failure with a negative
// value and errno (open, read, write, waitpid, ...).
#pragma once

#include <cerrno>

namespace platform::posix {

template <class Call>
auto retry_interrupted(Call&& call) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

}  // namespace platform::posix
