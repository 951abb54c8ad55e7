// The program's notification-area icon: owned by the panel, identifier 128.
#pragma once

#include <windows.h>

namespace harness {

constexpr UINT kTrayIconId = 128;

// True when the shell holds the icon of this owner and kTrayIconId: asked with
// Shell_NotifyIconW(NIM_MODIFY) and no flags, which changes nothing
// (tray.cpp).
bool iconPresent(HWND owner);

}  // namespace harness
