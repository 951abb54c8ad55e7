// bare-tray.exe: the least a notification-area program can be. A hidden
// window, one icon in the tray, and a message loop that sleeps until a message
// comes. It does nothing else; its CPU under Wine is the floor against which
// Orlaven.exe's idle cost is read (bench/wine_idle.sh).
// Ends on the icon's right click, or when killed.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

namespace {

constexpr UINT kIconId = 1;
constexpr UINT kCallback = WM_APP + 1;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCallback && LOWORD(lParam) == WM_RBUTTONDOWN) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"BareTray";
  if (RegisterClassW(&windowClass) == 0) return 1;
  HWND window = CreateWindowW(L"BareTray", L"bare-tray", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                              nullptr, instance, nullptr);
  if (window == nullptr) return 1;

  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = window;
  icon.uID = kIconId;
  icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  icon.uCallbackMessage = kCallback;
  icon.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  lstrcpynW(icon.szTip, L"bare-tray", 64);
  Shell_NotifyIconW(NIM_ADD, &icon);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  Shell_NotifyIconW(NIM_DELETE, &icon);
  return 0;
}
