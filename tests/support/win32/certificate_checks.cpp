#include <windows.h>

#include "support/certificate_checks.hpp"

namespace testsupport {

// Wine's ntdll exports wine_get_version; Windows' does not.
bool system_checks_server_certificates() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

}  // namespace testsupport
