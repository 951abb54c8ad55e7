// The shell's side of the tray, played by the harness: a shell that refuses the
// first icon additions, a shell restart (the icon lost, then TaskbarCreated),
// and the system notices that ask for a synchronisation.
//
// Refusing for real: Shell_NotifyIcon hands the request to the first top-level
// window of class "Shell_TrayWnd" (Wine's shell32 with WM_COPYDATA, whose
// dwData is the NIM_ code; Windows' with its own format to the same class).
// hold-tray puts such a window, top-most and hidden, in front of the real
// taskbar and answers FALSE, as a busy shell does; once it has refused the
// number of additions asked for it goes away and the requests reach the real
// shell again.
#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "command.h"
#include "finder.h"
#include "text.h"
#include "tray_icon.h"

namespace harness {
namespace {

using orlaven::ui::kNetworkChangedMessage;  // the engine's own, posted by its watcher

struct Holder {
  long refuseAdds = 0;
  long refused = 0;
  long otherRequests = 0;
};
Holder* holder = nullptr;

LRESULT CALLBACK holderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA && holder != nullptr) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data->dwData == NIM_ADD) {
      ++holder->refused;
      // Told as it happens: a scenario that fails shows how far the holder got.
      std::printf("refused add %ld\n", holder->refused);
      std::fflush(stdout);
      if (holder->refused >= holder->refuseAdds) PostQuitMessage(0);
    } else {
      ++holder->otherRequests;
    }
    return FALSE;  // refused, as a shell that is busy starting
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

Outcome holdTray(const Args& args) {
  long adds = 0;
  long limitMs = 0;
  if (!parseInt(args[0], adds) || adds < 1 || !parseInt(args[1], limitMs) || limitMs < 1)
    return {2, "usage: hold-tray <adds> <ms>"};
  Holder state{adds, 0, 0};
  holder = &state;
  WNDCLASSW wc{};
  wc.lpfnWndProc = holderProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"Shell_TrayWnd";
  if (RegisterClassW(&wc) == 0) return fail("RegisterClass failed");
  // Top-most and created last: first in the z-order, so found before the taskbar.
  // The first Wine program of a session can be refused a window while the
  // session's desktop is still being set up: asked again for up to 5 s.
  HWND window = nullptr;
  for (int i = 0; i < 100 && window == nullptr; ++i) {
    window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0,
                             0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    if (window == nullptr) Sleep(50);
  }
  if (window == nullptr)
    return fail("CreateWindow failed: error " + std::to_string(GetLastError()));
  // The real taskbar can come back in front (Wine's lays its window out again when
  // an icon comes or goes, as drop-tray-icon's does just before): the holder
  // puts itself first again until it is the one found, and keeps doing so.
  const ULONGLONG start = GetTickCount64();
  bool holding = false;
  const auto keepFirst = [window, start, &holding] {
    if (FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr) == window) return true;
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (holding) {
      std::printf("the taskbar was in front at %llu ms\n", GetTickCount64() - start);
      std::fflush(stdout);
    }
    return false;
  };
  for (int i = 0; i < 100 && !keepFirst(); ++i) Sleep(20);
  if (!keepFirst()) {
    DestroyWindow(window);
    return fail("the taskbar stays in front of the holder");
  }
  std::printf("holding the tray\n");
  std::fflush(stdout);
  holding = true;
  const UINT_PTR limit = SetTimer(nullptr, 0, static_cast<UINT>(limitMs), nullptr);
  const UINT_PTR keeper = SetTimer(nullptr, 0, 20, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == limit) break;
    if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == keeper) {
      keepFirst();
      continue;
    }
    DispatchMessageW(&msg);
  }
  KillTimer(nullptr, keeper);
  KillTimer(nullptr, limit);
  DestroyWindow(window);
  holder = nullptr;
  const std::string counts = "refused " + std::to_string(state.refused) + " adds (and " +
                             std::to_string(state.otherRequests) + " other requests)";
  return state.refused >= adds ? ok(counts) : fail("time up: " + counts);
}

// As a shell that restarts: the icon is gone, then TaskbarCreated is broadcast.
Outcome dropTrayIcon(const Args&) {
  HWND panel = findPanel();
  if (panel == nullptr) return fail("not found: panel");
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = panel;
  data.uID = kTrayIconId;
  return Shell_NotifyIconW(NIM_DELETE, &data) ? ok("icon removed") : fail("no icon to remove");
}

Outcome taskbarCreated(const Args&) {
  const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  if (message == 0) return fail("RegisterWindowMessage failed");
  DWORD_PTR result = 0;
  // To every top-level window, as the shell does when it has started.
  if (!SendMessageTimeoutW(HWND_BROADCAST, message, 0, 0, SMTO_ABORTIFHUNG, 5000, &result))
    return fail("broadcast failed");
  return ok("broadcast TaskbarCreated");
}

Outcome postEvent(const Args& args) {
  const struct {
    const char* name;
    UINT message;
    WPARAM wParam;
  } events[] = {
      {"resume", WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC},
      {"resume-user", WM_POWERBROADCAST, PBT_APMRESUMESUSPEND},
      {"suspend", WM_POWERBROADCAST, PBT_APMSUSPEND},
      {"time-change", WM_TIMECHANGE, 0},
      {"network", kNetworkChangedMessage, 0},
  };
  for (const auto& e : events) {
    if (args[0] != e.name) continue;
    HWND panel = findPanel();
    if (panel == nullptr) return fail("not found: panel");
    if (!PostMessageW(panel, e.message, e.wParam, 0)) return fail("PostMessage failed");
    return ok("posted " + args[0]);
  }
  return {2, "unknown event: " + args[0] + " (resume, resume-user, suspend, time-change, network)"};
}

// The program can be reached: its panel is on the screen or its icon in the tray.
Outcome reachable(const Args&) {
  HWND panel = findPanel();
  if (panel == nullptr) return fail("not found: panel");
  const bool shown = IsWindowVisible(panel) != FALSE;
  const bool icon = iconPresent(panel);
  const std::string state = std::string(shown ? "panel shown" : "panel hidden") + ", " +
                            (icon ? "icon present" : "no icon");
  return shown || icon ? ok(state) : fail(state);
}

// The text viewer that "日 志" started: Notepad's main window.
HWND findNotepad() {
  return FindWindowW(L"Notepad", nullptr);
}

// "<title>\n<text>": Notepad's caption and the text it shows, as UTF-8.
Outcome notepadText(const Args&) {
  HWND notepad = findNotepad();
  if (notepad == nullptr) return fail("no Notepad window");
  HWND edit = FindWindowExW(notepad, nullptr, L"Edit", nullptr);
  if (edit == nullptr) return fail("Notepad has no edit control");
  wchar_t title[512] = {};
  GetWindowTextW(notepad, title, 512);
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return fail("Notepad does not answer");
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, 5000, &copied))
    return fail("Notepad does not answer");
  text.resize(copied);
  return ok(narrow(title) + "\n" + narrow(text));
}

Outcome closeNotepad(const Args&) {
  HWND notepad = findNotepad();
  if (notepad == nullptr) return ok("no Notepad window");
  DWORD pid = 0;
  GetWindowThreadProcessId(notepad, &pid);
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) return fail("cannot end Notepad");
  TerminateProcess(process, 0);
  CloseHandle(process);
  return ok("ended Notepad");
}

}  // namespace

const std::vector<Command>& shellCommands() {
  static const std::vector<Command> commands = {
      {"hold-tray",
       "<adds> <ms>  play a busy shell that refuses the next <adds> icon additions (at most <ms>)",
       2, 2, holdTray},
      {"drop-tray-icon", "  remove the panel's tray icon behind its back (a shell restart)", 0, 0,
       dropTrayIcon, Process::OwnProcess},
      {"taskbar-created", "  broadcast TaskbarCreated, as a shell that has started", 0, 0,
       taskbarCreated, Process::OwnProcess},
      {"post-event",
       "<resume|resume-user|suspend|time-change|network>  post a system notice to the panel", 1, 1,
       postEvent},
      {"reachable", "  the panel is shown or its tray icon is there (prints which)", 0, 0,
       reachable},
      {"notepad-text", "  the caption of the Notepad window and the text it shows", 0, 0,
       notepadText},
      {"close-notepad", "  end the Notepad that the log button started (clean-up)", 0, 0,
       closeNotepad},
  };
  return commands;
}

}  // namespace harness
