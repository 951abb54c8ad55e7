#include "win32ui/icons.h"

#include "platform/win32/system_library.h"
#include "win32ui/dialog.h"

namespace orlaven::ui {
namespace {

constexpr UINT kBaseDpi = 96;

}  // namespace

UINT windowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow =
      platform::lateBound<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow != nullptr && window != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
  }
  // The system DPI, which a system-aware process (as this one) is shown at.
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

int smallIconSize(UINT dpi) {
  using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
  static const auto forDpi =
      platform::lateBound<GetSystemMetricsForDpiFn>(L"user32.dll", "GetSystemMetricsForDpi");
  if (forDpi != nullptr) {
    if (const int size = forDpi(SM_CXSMICON, dpi); size > 0) return size;
  }
  // Before Windows 10 1607 every window of a DPI-aware process is at the
  // system DPI, which GetSystemMetrics answers for.
  const int size = GetSystemMetrics(SM_CXSMICON);
  return size > 0 ? size : MulDiv(16, static_cast<int>(dpi), kBaseDpi);
}

platform::IconHandle loadIconAt(int id, int size) {
  // LoadImage takes the frame of exactly this size when there is one (the
  // resources carry 16, 20, 24, 32, 40, 48, 128 and 256), so nothing is
  // stretched at 100, 125, 150 or 200 %. Not LR_SHARED: the icon is destroyed
  // when replaced.
  return platform::IconHandle(static_cast<HICON>(LoadImageW(
      programInstance(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}

}  // namespace orlaven::ui
