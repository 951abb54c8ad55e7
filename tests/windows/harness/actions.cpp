// Subcommands that act on the program the way a user's input would arrive:
// as posted or sent window messages.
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

HWND control(HWND window, const std::string& ctrl, Outcome* problem) {
  long id = 0;
  if (!parseInt(ctrl, id)) {
    *problem = {2, "not a control id: " + ctrl};
    return nullptr;
  }
  HWND item = GetDlgItem(window, static_cast<int>(id));
  if (item == nullptr) *problem = notFound("control " + ctrl);
  return item;
}

// WM_COMMAND as a click on a control or a menu choice would send it.
Outcome postCommand(const Args& args) {
  long id = 0;
  if (!parseInt(args[0], id) || id < 0 || id > 0xFFFF) return {2, "not a command id: " + args[0]};
  HWND panel = findPanel();
  if (panel == nullptr) return notFound("panel");
  if (!PostMessageW(panel, WM_COMMAND, MAKEWPARAM(id, 0), 0)) return fail("PostMessage failed");
  return ok("posted WM_COMMAND " + args[0]);
}

Outcome setText(const Args& args) {
  HWND window = findTarget(args[0]);
  if (window == nullptr) return notFound(args[0]);
  Outcome problem{};
  HWND item = control(window, args[1], &problem);
  if (item == nullptr) return problem;
  const std::wstring text = widen(args[2]);
  if (!sendWithTimeout(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()))) {
    return fail("WM_SETTEXT timed out");
  }
  return ok("set");
}

// IPM_SETADDRESS: the four octets packed first octet in the high byte.
Outcome setAddress(const Args& args) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  if (std::sscanf(args[2].c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 ||
      b > 255 || c > 255 || d > 255) {
    return {2, "not an IPv4 address: " + args[2]};
  }
  HWND window = findTarget(args[0]);
  if (window == nullptr) return notFound(args[0]);
  Outcome problem{};
  HWND item = control(window, args[1], &problem);
  if (item == nullptr) return problem;
  if (!sendWithTimeout(item, IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(a, b, c, d)))) {
    return fail("IPM_SETADDRESS timed out");
  }
  return ok("set");
}

// A button click as the mouse would make it (BM_CLICK: press and release).
Outcome click(const Args& args) {
  HWND window = findTarget(args[0]);
  if (window == nullptr) return notFound(args[0]);
  Outcome problem{};
  HWND item = control(window, args[1], &problem);
  if (item == nullptr) return problem;
  if (!PostMessageW(item, BM_CLICK, 0, 0)) return fail("PostMessage failed");
  return ok("clicked " + args[1]);
}

// The window that has the keyboard focus in target's thread, else target.
HWND focusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  if (GetGUIThreadInfo(thread, &info) && info.hwndFocus != nullptr &&
      (info.hwndFocus == window || IsChild(window, info.hwndFocus))) {
    return info.hwndFocus;
  }
  return window;
}

// A key pressed and released in target, as the keyboard would deliver it.
Outcome key(const Args& args) {
  HWND window = findTarget(args[0]);
  if (window == nullptr) return notFound(args[0]);
  HWND to = focusOf(window);
  const std::string& name = args[1];
  UINT vk = 0;
  bool alt = false;
  if (name == "esc")
    vk = VK_ESCAPE;
  else if (name == "enter")
    vk = VK_RETURN;
  else if (name == "up")
    vk = VK_UP;
  else if (name == "down")
    vk = VK_DOWN;
  else if (name == "space")
    vk = VK_SPACE;
  else if (name == "tab")
    vk = VK_TAB;
  else if (name == "alt-f4")
    vk = VK_F4, alt = true;
  else
    return {2, "unknown key: " + name + " (esc, enter, up, down, space, tab, alt-f4)"};
  const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (alt ? (1L << 29) : 0);
  const LPARAM up = down | (1L << 30) | (1L << 31);
  const UINT downMsg = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  const UINT upMsg = alt ? WM_SYSKEYUP : WM_KEYUP;
  if (!PostMessageW(to, downMsg, vk, down)) return fail("PostMessage failed");
  // The press alone may end the window: a dialog ends on Escape, and a menu on
  // Enter or Escape, as soon as the program reads the press, which on busy
  // cores it does before this thread posts the release. A keyboard gives the
  // release to the window that has the focus then, and none of the program's
  // windows acts on the release of a key whose press closed a window: posted
  // to a window already gone, it is dropped, and the key was pressed.
  if (!PostMessageW(to, upMsg, vk, up) && IsWindow(to)) return fail("PostMessage failed");
  return ok("pressed " + name);
}

// The system menu's close command (also what the close box sends).
Outcome closeWindow(const Args& args) {
  HWND window = findTarget(args[0]);
  if (window == nullptr) return notFound(args[0]);
  if (!PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0)) return fail("PostMessage failed");
  return ok("close requested");
}

// Ends every process of the program at once (test clean-up only).
Outcome killProgram(const Args&) {
  std::vector<DWORD> done;
  for (const auto& w : programWindows()) {
    bool seen = false;
    for (DWORD pid : done) seen = seen || pid == w.pid;
    if (seen) continue;
    done.push_back(w.pid);
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, w.pid);
    if (process != nullptr) {
      TerminateProcess(process, 99);
      CloseHandle(process);
    }
  }
  return ok("terminated " + std::to_string(done.size()));
}

}  // namespace

const std::vector<Command>& actionCommands() {
  static const std::vector<Command> commands = {
      {"post-command", "<id>  post WM_COMMAND id to the panel", 1, 1, postCommand},
      {"set-text", "<target> <ctrl-id> <utf8>  set a control's text", 3, 3, setText},
      {"set-address", "<target> <ctrl-id> <a.b.c.d>  set an IPv4-address control", 3, 3,
       setAddress},
      {"click", "<target> <button-id>  click a button (BM_CLICK)", 2, 2, click},
      {"key", "<target> <esc|enter|up|down|space|tab|alt-f4>  press a key in the window's focus", 2,
       2, key},
      {"close", "<target>  the system menu's close command", 1, 1, closeWindow},
      {"kill", "  terminate every process of the program (clean-up)", 0, 0, killProgram},
  };
  return commands;
}

}  // namespace harness
