// Run beside the updater, under the same Wine: looks at the updater's window through
// the system's own calls. It must be open and maximized; restored, its inner size is
// 1024 x 768 logical pixels; it has the title bar with the minimize, maximize and
// close buttons and a sizing frame; it is neither kept on top nor layered or
// click-through; it has no icon of its own. Prints each difference and exits 1 if
// there is one.
#include <windows.h>

#include <cstdio>
#include <utility>

namespace {

int failures = 0;

void expect(bool holds, const char* what) {
  if (holds) return;
  std::printf("%s\n", what);
  ++failures;
}

}  // namespace

int main() {
  const HWND window = FindWindowW(nullptr, L"Quorvane");
  if (window == nullptr) {
    std::printf("no window named Quorvane\n");
    return 1;
  }
  expect(IsZoomed(window) != FALSE, "not maximized");

  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  for (const auto& [bit, name] : {std::pair{WS_CAPTION, "no title bar"}, std::pair{WS_SYSMENU, "no system menu"},
                                   std::pair{WS_THICKFRAME, "not resizable"}, std::pair{WS_MINIMIZEBOX, "no minimize button"},
                                   std::pair{WS_MAXIMIZEBOX, "no maximize button"}})
    expect((style & bit) == bit, name);
  const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
  expect((extended & WS_EX_TOPMOST) == 0, "kept on top");
  expect((extended & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == 0, "layered or transparent");

  expect(GetClassLongPtrW(window, GCLP_HICON) == 0 && GetClassLongPtrW(window, GCLP_HICONSM) == 0,
         "the window class has an icon");
  DWORD_PTR icon = 0;
  for (const WPARAM kind : {WPARAM{ICON_BIG}, WPARAM{ICON_SMALL}}) {
    SendMessageTimeoutW(window, WM_GETICON, kind, 0, SMTO_ABORTIFHUNG, 5000, &icon);
    expect(icon == 0, "the window has an icon set");
  }

  ShowWindow(window, SW_RESTORE);
  RECT inner{};
  for (int i = 0; i < 100; ++i) {
    Sleep(100);
    GetClientRect(window, &inner);
    if (!IsZoomed(window) && inner.right == MulDiv(1024, GetDpiForWindow(window), USER_DEFAULT_SCREEN_DPI)) break;
  }
  const UINT dpi = GetDpiForWindow(window);
  std::printf("restored inner size: %ld x %ld at %u dpi\n", inner.right - inner.left, inner.bottom - inner.top, dpi);
  expect(inner.right - inner.left == MulDiv(1024, dpi, USER_DEFAULT_SCREEN_DPI) &&
             inner.bottom - inner.top == MulDiv(768, dpi, USER_DEFAULT_SCREEN_DPI),
         "restored inner size is not 1024 x 768 logical pixels");
  return failures == 0 ? 0 : 1;
}
