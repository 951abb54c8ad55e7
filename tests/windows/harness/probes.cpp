// Subcommands that watch how the program behaves over time or toward the
// keyboard, and that change the session around it (the screen size).
#include <windows.h>
// after windows.h, which they need
#include <commctrl.h>

#include <cstdio>

#include "command.h"
#include "finder.h"
#include "send.h"
#include "text.h"

namespace harness {
namespace {

constexpr DWORD kProbePeriodMs = 25;

// responsive <target> <ms> <limit-ms>: for ms, sends the window WM_NULL every
// 25 ms; each must be answered within limit-ms. Prints the slowest answer.
Outcome responsive(const Args& args) {
  long span = 0, limit = 0;
  if (!parseInt(args[1], span) || !parseInt(args[2], limit) || span < 0 || limit <= 0) {
    return {2, "usage: responsive <target> <ms> <limit-ms>"};
  }
  HWND window = findTarget(args[0]);
  if (window == nullptr) return notFound(args[0]);
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(span);
  ULONGLONG slowest = 0;
  int probes = 0;
  do {
    const ULONGLONG sent = GetTickCount64();
    DWORD_PTR result = 0;
    // Not SMTO_ABORTIFHUNG: a hung window must count as a late answer, not be skipped.
    const LRESULT answered =
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(limit), &result);
    const ULONGLONG took = GetTickCount64() - sent;
    ++probes;
    if (took > slowest) slowest = took;
    if (answered == 0) {
      return fail("no answer within " + args[2] + " ms (probe " + std::to_string(probes) + ")");
    }
    Sleep(kProbePeriodMs);
  } while (GetTickCount64() < end);
  return ok(std::to_string(probes) + " probes, slowest " + std::to_string(slowest) + " ms");
}

// focus <target>: the id of the target's control that holds the keyboard focus
// (the direct child that contains it), "window" when the target itself has it,
// "none" when nothing in the target has it.
Outcome focus(const Args& args) {
  HWND window = findTarget(args[0]);
  if (window == nullptr) return notFound(args[0]);
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
    return fail("GetGUIThreadInfo failed");
  }
  HWND f = info.hwndFocus;
  if (f == window) return ok("window");
  if (f == nullptr || !IsChild(window, f)) return ok("none");
  while (GetParent(f) != window) f = GetParent(f);
  return ok(std::to_string(GetDlgCtrlID(f)));
}

// foreground <target>: the target is the foreground window.
Outcome foreground(const Args& args) {
  HWND window = findTarget(args[0]);
  if (window == nullptr) return notFound(args[0]);
  HWND front = GetForegroundWindow();
  if (front == window) return ok("foreground");
  return fail("the foreground window is \"" + narrow(windowText(front)) + "\"");
}

// clear-address <target> <ctrl-id>: empties every field of an address control.
Outcome clearAddress(const Args& args) {
  long id = 0;
  if (!parseInt(args[1], id)) return {2, "not a control id: " + args[1]};
  HWND window = findTarget(args[0]);
  if (window == nullptr) return notFound(args[0]);
  HWND item = GetDlgItem(window, static_cast<int>(id));
  if (item == nullptr) return notFound(args[0] + " control " + args[1]);
  if (!sendWithTimeout(item, IPM_CLEARADDRESS)) {
    return fail("IPM_CLEARADDRESS timed out");
  }
  return ok("cleared");
}

// set-resolution <width> <height>: the primary display's size. Every window
// hears of it (WM_DISPLAYCHANGE), and the work area changes with it. (Wine
// keeps a work area set with SPI_SETWORKAREA to the process that set it, so a
// new screen size is how a test changes the program's work area.)
Outcome setResolution(const Args& args) {
  long width = 0, height = 0;
  if (!parseInt(args[0], width) || !parseInt(args[1], height) || width <= 0 || height <= 0) {
    return {2, "usage: set-resolution <width> <height>"};
  }
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  const LONG result = ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr);
  if (result != DISP_CHANGE_SUCCESSFUL) {
    return fail("ChangeDisplaySettingsEx gave " + std::to_string(result));
  }
  return ok("set");
}

// screen: the primary display's size, "width height".
Outcome screenSize(const Args&) {
  return ok(std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " " +
            std::to_string(GetSystemMetrics(SM_CYSCREEN)));
}

}  // namespace

const std::vector<Command>& probeCommands() {
  static const std::vector<Command> commands = {
      {"responsive", "<target> <ms> <limit-ms>  for ms, every WM_NULL is answered within limit-ms",
       3, 3, responsive},
      {"focus", "<target>  id of the control with the keyboard focus (window | none)", 1, 1, focus},
      {"foreground", "<target>  the window is the foreground window", 1, 1, foreground},
      {"clear-address", "<target> <ctrl-id>  empty an IPv4-address control", 2, 2, clearAddress},
      {"set-resolution", "<width> <height>  set the primary display's size", 2, 2, setResolution,
       Process::OwnProcess},
      {"screen", "  the primary display's size: width height", 0, 0, screenSize,
       Process::OwnProcess},
  };
  return commands;
}

}  // namespace harness
