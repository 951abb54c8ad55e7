// The tray's tip as the shell holds it, and the power event of a wake from
// sleep.
//
// The tip: the shell keeps one tooltip control per icon, owned by its tray
// window, with one tool (owner window, id 0) whose rectangle is the icon's
// place while the icon is shown and empty once it is hidden or deleted. Its
// tooltip message takes pointers in the shell's own address space, so the
// structure and the text buffer are placed there with VirtualAllocEx.
#include <windows.h>
// after windows.h, which they need
#include <commctrl.h>

#include "command.h"
#include "finder.h"
#include "send.h"
#include "text.h"

namespace harness {
namespace {

constexpr size_t kTextUnits = 1024;  // the tooltip control copies at most this many

struct ShellTip {
  HWND tooltip;
  std::wstring text;
};

// Reads the tool of one tooltip window of the shell; false when it has none or
// its icon is not shown.
bool readShownTip(HANDLE shell, HWND tooltip, std::wstring& text) {
  const SIZE_T bytes = sizeof(TTTOOLINFOW) + kTextUnits * sizeof(wchar_t);
  auto* remote = static_cast<char*>(
      VirtualAllocEx(shell, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (remote == nullptr) return false;
  TTTOOLINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = GetWindow(tooltip, GW_OWNER);
  info.uId = 0;
  info.lpszText = reinterpret_cast<wchar_t*>(remote + sizeof info);
  const wchar_t zero = 0;
  bool ok = WriteProcessMemory(shell, remote, &info, sizeof info, nullptr) &&
            WriteProcessMemory(shell, remote + sizeof info, &zero, sizeof zero, nullptr);
  ok =
      ok &&
      sendWithTimeout(tooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(remote)).value_or(0) !=
          0;
  std::wstring buffer(kTextUnits, L'\0');
  ok = ok && ReadProcessMemory(shell, remote, &info, sizeof info, nullptr) &&
       ReadProcessMemory(shell, remote + sizeof info, buffer.data(), kTextUnits * sizeof(wchar_t),
                         nullptr);
  VirtualFreeEx(shell, remote, 0, MEM_RELEASE);
  if (!ok || IsRectEmpty(&info.rect)) return false;
  buffer.resize(wcsnlen(buffer.c_str(), kTextUnits - 1));
  text = buffer;
  return true;
}

// The tips of the icons the notification area shows now.
std::vector<ShellTip> shownTips(std::string& error) {
  const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  DWORD shellPid = 0;
  if (taskbar == nullptr || GetWindowThreadProcessId(taskbar, &shellPid) == 0) {
    error = "no taskbar";
    return {};
  }
  const HANDLE shell =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, shellPid);
  if (shell == nullptr) {
    error = "cannot open the shell's process";
    return {};
  }
  std::vector<ShellTip> tips;
  for (const TopWindow& w : allWindows()) {
    if (w.pid != shellPid || w.className != TOOLTIPS_CLASSW) continue;
    std::wstring text;
    if (readShownTip(shell, w.hwnd, text)) tips.push_back({w.hwnd, text});
  }
  CloseHandle(shell);
  return tips;
}

// One line per tip, its line breaks written as "\n".
std::string describe(const std::vector<ShellTip>& tips) {
  std::string out;
  for (const ShellTip& t : tips) {
    std::wstring flat;
    for (const wchar_t c : t.text) flat += c == L'\n' ? std::wstring(L"\\n") : std::wstring(1, c);
    if (!out.empty()) out += " | ";
    out += narrow(flat);
  }
  return out;
}

Outcome trayTip(const Args&) {
  std::string error;
  const std::vector<ShellTip> tips = shownTips(error);
  if (!error.empty()) return fail(error);
  if (tips.empty()) return fail("no icon shown");
  return ok(describe(tips));
}

Outcome trayTipHas(const Args& args) {
  std::string error;
  const std::vector<ShellTip> tips = shownTips(error);
  if (!error.empty()) return fail(error);
  const std::wstring wanted = widen(args[0]);
  for (const ShellTip& t : tips) {
    if (t.text.find(wanted) != std::wstring::npos) return ok(describe(tips));
  }
  return fail("no shown tip holds it: " + describe(tips));
}

BOOL CALLBACK collectText(HWND child, LPARAM out) {
  const std::wstring text = windowText(child);
  if (!text.empty()) reinterpret_cast<std::vector<std::wstring>*>(out)->push_back(text);
  return TRUE;
}

// The texts of a window's controls, e.g. a message box's message and button.
Outcome childTexts(const Args& args) {
  const HWND window = findTarget(args[0]);
  if (window == nullptr) return fail("not found: " + args[0]);
  std::vector<std::wstring> texts;
  EnumChildWindows(window, collectText, reinterpret_cast<LPARAM>(&texts));
  std::string out;
  for (const std::wstring& t : texts) out += (out.empty() ? "" : " | ") + narrow(t);
  return ok(out);
}

}  // namespace

const std::vector<Command>& statusCommands() {
  static const std::vector<Command> commands = {
      {"tray-tip", "  the tips of the icons shown in the notification area (\\n for a line break)",
       0, 0, trayTip},
      {"tray-tip-has", "<utf8>  a shown icon's tip holds this text", 1, 1, trayTipHas},
      {"child-texts", "<target>  the texts of the window's controls, joined by \" | \"", 1, 1,
       childTexts},
  };
  return commands;
}

}  // namespace harness
