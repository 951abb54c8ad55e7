// Read-only subcommands: what the program's windows show.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "command.h"
#include "finder.h"
#include "send.h"
#include "text.h"

namespace harness {
namespace {

std::string hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

std::string rectText(const RECT& r) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
  return buf;
}

// The control ctrl of the window target, or nullptr with *missing set.
HWND control(const std::string& target, const std::string& ctrl, Outcome* missing) {
  long id = 0;
  if (!parseInt(ctrl, id)) {
    *missing = {2, "not a control id: " + ctrl};
    return nullptr;
  }
  HWND window = findTarget(target);
  if (window == nullptr) {
    *missing = notFound(target);
    return nullptr;
  }
  HWND item = GetDlgItem(window, static_cast<int>(id));
  if (item == nullptr) *missing = notFound(target + " control " + ctrl);
  return item;
}

Outcome listWindows(const Args& args) {
  const bool all = !args.empty() && args[0] == "all";
  std::string out;
  for (const auto& w : all ? allWindows() : programWindows()) {
    RECT r{};
    GetWindowRect(w.hwnd, &r);
    out += hex(w.hwnd) + " pid=" + std::to_string(w.pid) + " " + narrow(imageName(w.pid)) +
           " class=" + narrow(w.className) + " title=\"" + narrow(w.title) + "\" " +
           (w.visible ? "visible" : "hidden") + " rect=" + rectText(r) + "\n";
  }
  if (!out.empty()) out.pop_back();
  return ok(out);
}

Outcome panelPid(const Args&) {
  HWND panel = findPanel();
  if (panel == nullptr) return notFound("panel");
  DWORD pid = 0;
  GetWindowThreadProcessId(panel, &pid);
  return ok(std::to_string(pid));
}

Outcome controlText(const Args& args) {
  Outcome missing{};
  HWND item = control(args[0], args[1], &missing);
  return item == nullptr ? missing : ok(narrow(windowText(item)));
}

Outcome panelLabel(const Args& args) {
  return controlText({"panel", args[0]});
}

Outcome labelIs(const Args& args) {
  Outcome text = panelLabel({args[0]});
  if (text.code != 0) return text;
  return {text.text == args[1] ? 0 : 1, text.text};
}

Outcome labelHas(const Args& args) {
  Outcome text = panelLabel({args[0]});
  if (text.code != 0) return text;
  return {text.text.find(args[1]) != std::string::npos ? 0 : 1, text.text};
}

// The four fields of an IPv4-address control, left to right, as "a.b.c.d".
Outcome address(const Args& args) {
  Outcome missing{};
  HWND item = control(args[0], args[1], &missing);
  if (item == nullptr) return missing;
  std::vector<std::pair<LONG, std::string>> fields;
  for (HWND child = GetWindow(item, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(child, &r);
    fields.emplace_back(r.left, narrow(windowText(child)));
  }
  std::sort(fields.begin(), fields.end());
  std::string out;
  for (const auto& f : fields) out += (out.empty() ? "" : ".") + f.second;
  return ok(out);
}

Outcome windowRect(const Args& args) {
  HWND w = findTarget(args[0]);
  if (w == nullptr) return notFound(args[0]);
  RECT r{};
  GetWindowRect(w, &r);
  return ok(rectText(r));
}

Outcome workArea(const Args&) {
  RECT r{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) return fail("SPI_GETWORKAREA failed");
  return ok(rectText(r));
}

Outcome exists(const Args& args) {
  HWND w = findTarget(args[0]);
  return w != nullptr ? ok(hex(w)) : notFound(args[0]);
}

Outcome gone(const Args& args) {
  HWND w = findTarget(args[0]);
  return w == nullptr ? ok("gone") : fail("present " + hex(w));
}

Outcome visible(const Args& args) {
  HWND w = findTarget(args[0]);
  if (w == nullptr) return notFound(args[0]);
  return IsWindowVisible(w) ? ok("visible") : fail("hidden");
}

Outcome hidden(const Args& args) {
  HWND w = findTarget(args[0]);
  if (w == nullptr) return notFound(args[0]);
  return IsWindowVisible(w) ? fail("visible") : ok("hidden");
}

Outcome controlVisible(const Args& args) {
  Outcome missing{};
  HWND item = control(args[0], args[1], &missing);
  if (item == nullptr) return missing;
  return (GetWindowLongPtrW(item, GWL_STYLE) & WS_VISIBLE) ? ok("visible") : fail("hidden");
}

// EM_GETPASSWORDCHAR: non-zero when the edit shows typed characters masked.
Outcome masked(const Args& args) {
  Outcome missing{};
  HWND item = control(args[0], args[1], &missing);
  if (item == nullptr) return missing;
  const std::optional<LRESULT> ch = sendWithTimeout(item, EM_GETPASSWORDCHAR);
  if (!ch) return fail("timed out");
  return *ch != 0 ? ok("masked with U+" + std::to_string(*ch)) : fail("not masked");
}

// EM_GETLIMITTEXT: how many characters the edit takes.
Outcome textLimit(const Args& args) {
  Outcome missing{};
  HWND item = control(args[0], args[1], &missing);
  if (item == nullptr) return missing;
  const std::optional<LRESULT> limit = sendWithTimeout(item, EM_GETLIMITTEXT);
  if (!limit) return fail("timed out");
  return ok(std::to_string(*limit));
}

Outcome topmost(const Args& args) {
  HWND w = findTarget(args[0]);
  if (w == nullptr) return notFound(args[0]);
  const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
  return (ex & WS_EX_TOPMOST) ? ok("topmost") : fail("not topmost");
}

Outcome enabledState(const Args& args, bool wanted) {
  Outcome missing{};
  HWND item = control("panel", args[0], &missing);
  if (item == nullptr) return missing;
  const bool enabled = IsWindowEnabled(item) != FALSE;
  return {enabled == wanted ? 0 : 1, enabled ? "enabled" : "disabled"};
}

Outcome enabled(const Args& args) {
  return enabledState(args, true);
}

// Whether a window takes mouse and keyboard input (a modal dialog disables its owner).
Outcome windowEnabled(const Args& args) {
  HWND w = findTarget(args[0]);
  if (w == nullptr) return notFound(args[0]);
  return IsWindowEnabled(w) ? ok("enabled") : fail("disabled");
}
Outcome disabled(const Args& args) {
  return enabledState(args, false);
}

// Watches for ms milliseconds that no visible window of a program process other
// than pid (0: any) appears; lists what did appear.
Outcome quiet(const Args& args) {
  long ms = 0;
  long pid = 0;
  if (!parseInt(args[0], ms) || !parseInt(args[1], pid)) return {2, "bad number"};
  std::string seen;
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
  do {
    for (const auto& w : programWindows()) {
      if (!w.visible || w.pid == static_cast<DWORD>(pid)) continue;
      const std::string line = hex(w.hwnd) + " pid=" + std::to_string(w.pid) +
                               " class=" + narrow(w.className) + " title=\"" + narrow(w.title) +
                               "\"";
      if (seen.find(line) == std::string::npos) seen += line + "\n";
    }
    Sleep(20);
  } while (GetTickCount64() < end);
  return seen.empty() ? ok("quiet") : fail("windows appeared:\n" + seen);
}

}  // namespace

const std::vector<Command>& queryCommands() {
  static const std::vector<Command> commands = {
      {"windows", "[all]  list the program's top-level windows (all: every process's)", 0, 1,
       listWindows},
      {"pid", "  Windows process id of the panel's process", 0, 0, panelPid},
      {"label", "<ctrl-id>  text of a panel control", 1, 1, panelLabel},
      {"label-is", "<ctrl-id> <utf8>  the panel control's text equals", 2, 2, labelIs},
      {"label-has", "<ctrl-id> <utf8>  the panel control's text contains", 2, 2, labelHas},
      {"text", "<target> <ctrl-id>  text of a control", 2, 2, controlText},
      {"address", "<target> <ctrl-id>  the four fields of an IPv4-address control", 2, 2, address},
      {"rect", "<target>  outer rectangle: left top right bottom", 1, 1, windowRect},
      {"workarea", "  work area of the primary display: left top right bottom", 0, 0, workArea,
       Process::OwnProcess},
      {"exists", "<target>  the window exists (shown or not)", 1, 1, exists},
      {"gone", "<target>  no such window", 1, 1, gone},
      {"visible", "<target>  the window exists and is visible", 1, 1, visible},
      {"hidden", "<target>  the window exists and is hidden", 1, 1, hidden},
      {"control-visible", "<target> <ctrl-id>  the control has the WS_VISIBLE style", 2, 2,
       controlVisible},
      {"masked", "<target> <ctrl-id>  the edit masks what is typed (password characters)", 2, 2,
       masked},
      {"text-limit", "<target> <ctrl-id>  how many characters the edit takes", 2, 2, textLimit},
      {"topmost", "<target>  the window has WS_EX_TOPMOST", 1, 1, topmost},
      {"enabled", "<ctrl-id>  the panel control is enabled", 1, 1, enabled},
      {"disabled", "<ctrl-id>  the panel control is disabled", 1, 1, disabled},
      {"window-enabled", "<target>  the window takes input (not disabled by a modal dialog)", 1, 1,
       windowEnabled},
      {"quiet", "<ms> <pid|0>  no visible window of another program process appears meanwhile", 2,
       2, quiet},
  };
  return commands;
}

}  // namespace harness
