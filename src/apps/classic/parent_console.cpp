#include "apps/classic/parent_console.h"

namespace orlaven::ui {

void useParentConsoleWithoutOutput() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
  static const HANDLE console = [] {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return static_cast<HANDLE>(nullptr);
    const HANDLE h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return static_cast<HANDLE>(nullptr);
    // The prompt has been printed already: the result starts on a line of its own.
    DWORD written = 0;
    WriteConsoleW(h, L"\r\n", 2, &written, nullptr);
    return h;
  }();
  if (console != nullptr) SetStdHandle(STD_OUTPUT_HANDLE, console);
}

}  // namespace orlaven::ui
