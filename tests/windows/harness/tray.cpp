// The program's notification-area icon (owner: the panel, identifier 128) and
// its popup menu.
//
// Presence of the icon: Shell_NotifyIconW(NIM_MODIFY) with no flags set names the
// icon by owner window and identifier and changes nothing. The shell answers
// TRUE only when it holds an icon of that owner and identifier (Wine's explorer
// looks the pair up and fails the call otherwise; Windows does the same).
#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>

#include "command.h"
#include "finder.h"
#include "tray_icon.h"

namespace harness {

bool iconPresent(HWND owner) {
  NOTIFYICONDATAW probe{};
  probe.cbSize = sizeof probe;
  probe.hWnd = owner;
  probe.uID = kTrayIconId;
  probe.uFlags = 0;
  return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

namespace {

using orlaven::ui::kTrayCallbackMessage;

Outcome trayIcon(const Args&) {
  HWND panel = findPanel();
  if (panel == nullptr) return fail("not found: panel");
  return iconPresent(panel) ? ok("icon present") : fail("no icon");
}

Outcome noTrayIcon(const Args&) {
  HWND panel = findPanel();
  if (panel == nullptr) return fail("not found: panel");
  return iconPresent(panel) ? fail("icon present") : ok("no icon");
}

// The mouse message the shell passes as the callback's second parameter.
bool mouseMessage(const std::string& name, UINT& message) {
  static const struct {
    const char* name;
    UINT message;
  } names[] = {
      {"move", WM_MOUSEMOVE},         {"left", WM_LBUTTONDOWN},   {"leftup", WM_LBUTTONUP},
      {"leftdbl", WM_LBUTTONDBLCLK},  {"right", WM_RBUTTONDOWN},  {"rightup", WM_RBUTTONUP},
      {"rightdbl", WM_RBUTTONDBLCLK}, {"middle", WM_MBUTTONDOWN}, {"middleup", WM_MBUTTONUP},
  };
  for (const auto& n : names) {
    if (name == n.name) {
      message = n.message;
      return true;
    }
  }
  long value = 0;
  if (!parseInt(name, value) || value < 0) return false;
  message = static_cast<UINT>(value);
  return true;
}

// What the shell posts to the icon's owner when the mouse acts over the icon.
Outcome trayEvent(const Args& args) {
  UINT message = 0;
  if (!mouseMessage(args[0], message)) {
    return {2, "unknown mouse event: " + args[0] +
                   " (left, leftup, leftdbl, right, rightup, middle, ...)"};
  }
  long id = kTrayIconId;
  if (args.size() > 1 && !parseInt(args[1], id)) return {2, "not an icon id: " + args[1]};
  HWND panel = findPanel();
  if (panel == nullptr) return fail("not found: panel");
  if (!PostMessageW(panel, kTrayCallbackMessage, static_cast<WPARAM>(id),
                    static_cast<LPARAM>(message))) {
    return fail("PostMessage failed");
  }
  return ok("posted " + args[0]);
}

}  // namespace

const std::vector<Command>& trayCommands() {
  static const std::vector<Command> commands = {
      {"tray-icon", "  the panel's tray icon 128 is in the notification area", 0, 0, trayIcon},
      {"no-tray-icon", "  the panel's tray icon 128 is not in the notification area", 0, 0,
       noTrayIcon},
      {"tray", "<event> [icon-id]  post the tray callback 1124 for a mouse event to the panel", 1,
       2, trayEvent},
  };
  return commands;
}

}  // namespace harness
