// Windows' own DLLs and functions taken at run time: functions that older
// supported versions lack (so the program still starts there and takes its
// fallback), and libraries that only some paths need (so an ordinary start
// neither maps them nor pays for their start-up).
#pragma once

#include <windows.h>

#include "platform/win32/system_library.h"

namespace orlaven::ui {

// `name` in `module` (already loaded in the process: user32.dll, kernel32.dll),
// or null when this Windows does not have it.
template <class Function>
Function lateBound(const wchar_t* module, const char* name) {
  return platform::functionIn<Function>(GetModuleHandleW(module), name);
}

using platform::functionIn;
using platform::loadSystemLibrary;

}  // namespace orlaven::ui
