#include "win32ui/common_controls.h"

#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include "platform/win32/system_library.h"

namespace orlaven::ui {

// comctl32.dll is no Known DLL: loaded by its full path in the system folder
// (system_library.h), never from the program's folder. The library stays loaded:
// its classes serve every later dialog.
bool initCommonControls() {
  static const bool done = [] {
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    const HMODULE comctl32 = platform::loadSystemLibrary(L"comctl32.dll");
    const auto init = platform::functionIn<InitFn>(comctl32, "InitCommonControlsEx");
    if (init == nullptr) return false;
    INITCOMMONCONTROLSEX classes{};
    classes.dwSize = sizeof classes;
    // The IPv4 address control of the settings dialog is one of the internet classes.
    classes.dwICC = ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES;
    return init(&classes) != FALSE;
  }();
  return done;
}

}  // namespace orlaven::ui
