#include "platform/exit.hpp"

#include <cstdio>
#include <unistd.h>

namespace platform {

void exit_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace platform
