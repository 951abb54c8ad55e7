#include "apps/classic/command_report.h"

#include "apps/classic/parent_console.h"
#include "platform/console.h"
#include "platform/win32/wide_text.h"

namespace orlaven::ui {
namespace {

// False when no one can see a message box from this process: its window
// station is not visible (a service, a task run whether a user is logged on
// or not, SYSTEM at startup).
bool desktopVisible() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  const HWINSTA station = GetProcessWindowStation();
  if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
    return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

int reportResult(const std::wstring& text, UINT icon, int exitCode, bool quiet) {
  useParentConsoleWithoutOutput();  // typed at a prompt: the result goes there
  platform::writeOutputLine(platform::utf16String(text), platform::PipedText::Gbk);
  if (!quiet && desktopVisible()) {
    // No owner window: the tray program is not running.
    MessageBoxW(nullptr, text.c_str(), L"Orlaven", MB_OK | icon | MB_SETFOREGROUND);
  }
  return exitCode;
}

}  // namespace orlaven::ui
