// Starts Notepad on a file, on behalf of a window.
#include "platform/shell.h"

#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>

namespace orlaven::platform {

void openTextViewer(const std::string& fileName, void* owner) {
  // The result is not consulted: nothing is reported when the editor does not start.
  ShellExecuteA(static_cast<HWND>(owner), "open", "notepad.exe", fileName.c_str(), "", SW_SHOW);
}

}  // namespace orlaven::platform
