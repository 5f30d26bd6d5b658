#include "platform/system_proxy.hpp"

#include <windows.h>

#include "platform/win32/internet_settings.hpp"
#include "platform/win32/utf16.hpp"

namespace platform {
namespace win32 {
namespace {

std::wstring_view trimmed(std::wstring_view text) {
  while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> https_proxy_from_settings(bool enabled, std::wstring_view server) {
  if (!enabled) return std::nullopt;
  server = trimmed(server);
  if (server.empty()) return std::nullopt;
  if (server.find(L'=') == std::wstring_view::npos) return utf16_to_utf8_lossy(server);
  while (!server.empty()) {
    const auto end = server.find(L';');
    const std::wstring_view entry = trimmed(server.substr(0, end));
    server = end == std::wstring_view::npos ? std::wstring_view{} : server.substr(end + 1);
    const auto equals = entry.find(L'=');
    if (equals == std::wstring_view::npos) continue;
    const std::wstring_view scheme = trimmed(entry.substr(0, equals));
    const std::wstring_view proxy = trimmed(entry.substr(equals + 1));
    if (CompareStringOrdinal(scheme.data(), static_cast<int>(scheme.size()), L"https", 5, TRUE) == CSTR_EQUAL &&
        !proxy.empty())
      return utf16_to_utf8_lossy(proxy);
  }
  return std::nullopt;
}

}  // namespace win32

std::optional<std::string> system_https_proxy() {
  constexpr const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  DWORD enabled = 0;
  DWORD size = sizeof enabled;
  if (RegGetValueW(HKEY_CURRENT_USER, key, L"ProxyEnable", RRF_RT_REG_DWORD, nullptr, &enabled, &size) != ERROR_SUCCESS ||
      enabled == 0)
    return std::nullopt;
  size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, L"ProxyServer", RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring server(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(server.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, key, L"ProxyServer", RRF_RT_REG_SZ, nullptr, server.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  server.resize(wcsnlen(server.c_str(), server.size()));
  return win32::https_proxy_from_settings(true, server);
}

}  // namespace platform
