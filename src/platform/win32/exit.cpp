#include "platform/exit.hpp"

#include <cstdio>
#include <windows.h>

namespace platform {

void exit_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
