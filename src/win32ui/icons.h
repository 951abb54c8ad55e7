// The program's icons at the size the shell asks for at the current DPI.
#pragma once

#include <windows.h>

#include "platform/win32/handles.h"

namespace orlaven::ui {

// The DPI `window` is shown at: its monitor's for a per-monitor aware window
// (Windows 10 1607 and later), else the system's.
UINT windowDpi(HWND window);

// The small icon's edge at `dpi` in pixels (SM_CXSMICON: 16 at 96 DPI, 20 at
// 120, 24 at 144, 32 at 192).
int smallIconSize(UINT dpi);

// Icon resource `id` of this program at `size` x `size` pixels: the frame of
// exactly that size when the resource has one, else the next larger one
// scaled down. Null when the resource cannot be loaded.
platform::IconHandle loadIconAt(int id, int size);

}  // namespace orlaven::ui
