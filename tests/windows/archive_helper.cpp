// Runs the whole hand-off on the archive given as its argument, as the updater does
// after a download: it ends with status 0 once the setup program has started, and
// with status 3 when the hand-off returns (the archive refused, or the setup program
// missing, unverified or not started). QUORVANE_ANNOUNCED_VERSION, when set, is the
// version the version record announced.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "handoff/report.hpp"
#include "platform/exit.hpp"
#include "platform/temp_folder.hpp"
#include "platform/win32/utf16.hpp"

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) return 2;
  // Through the state's UTF-8 text, as the updater passes the path.
  const auto update_archive = platform::path_from_utf8(platform::win32::utf16_to_utf8_lossy(arguments[1]));
  quorvane::handoff::ReleaseExpectations expected;
  if (const wchar_t* announced = _wgetenv(L"QUORVANE_ANNOUNCED_VERSION"); announced != nullptr)
    expected.announced_version = platform::win32::utf16_to_utf8_lossy(announced);
  if (quorvane::handoff::extract_update_archive(update_archive, expected)) platform::exit_process(0);
  return 3;
}
