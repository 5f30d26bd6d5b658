// Runs the hand-off's last step on the folder given as its argument, as the updater
// would: it ends with status 0 once the setup program has started, and with status
// 3 when the step returns (the setup program missing, unverified or not started).
#include <windows.h>
#include <shellapi.h>

#include "handoff/report.hpp"
#include "platform/exit.hpp"

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) return 2;
  if (quorvane::handoff::launch_setup_program(arguments[1])) platform::exit_process(0);
  return 3;
}
