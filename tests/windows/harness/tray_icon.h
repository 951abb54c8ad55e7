// The program's notification-area icon: owned by the panel, identifier 128.
#pragma once

#include <windows.h>

#include "apps/shared/panel_ids.h"

namespace harness {

using orlaven::ui::kTrayIconId;

// True when the shell holds the icon of this owner and kTrayIconId: asked with
// Shell_NotifyIconW(NIM_MODIFY) and no flags, which changes nothing
// (tray.cpp).
bool iconPresent(HWND owner);

}  // namespace harness
