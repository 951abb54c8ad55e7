#include "finder.h"

#include "platform/names.h"
#include "send.h"
#include "text.h"

namespace harness {
namespace {

// The classic program and the session panel show the same windows.
constexpr const wchar_t* kProgramImages[] = {orlaven::names::kClassicProgram,
                                             orlaven::names::kPanelProgram};
constexpr int kPanelStatusLabel = 1023;

bool isProgramImage(const std::wstring& image) {
  for (const wchar_t* name : kProgramImages) {
    if (lstrcmpiW(image.c_str(), name) == 0) return true;
  }
  return false;
}

// ORLAVEN_HARNESS_PID, when set, narrows the program to that one process
// (several session panels at once); 0 when unset.
DWORD onlyPid() {
  wchar_t text[32] = {};
  if (GetEnvironmentVariableW(L"ORLAVEN_HARNESS_PID", text, 32) == 0) return 0;
  return static_cast<DWORD>(wcstoul(text, nullptr, 10));
}

BOOL CALLBACK collect(HWND hwnd, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<TopWindow>*>(param);
  TopWindow w{hwnd, 0, {}, {}, IsWindowVisible(hwnd) != FALSE};
  GetWindowThreadProcessId(hwnd, &w.pid);
  wchar_t cls[256] = {};
  GetClassNameW(hwnd, cls, 256);
  w.className = cls;
  w.title = windowText(hwnd);
  out->push_back(std::move(w));
  return TRUE;
}

HWND preferVisible(const std::vector<TopWindow>& windows,
                   bool (*match)(const TopWindow&, const void*), const void* arg) {
  HWND hidden = nullptr;
  for (const auto& w : windows) {
    if (!match(w, arg)) continue;
    if (w.visible) return w.hwnd;
    if (hidden == nullptr) hidden = w.hwnd;
  }
  return hidden;
}

bool isPanel(const TopWindow& w, const void*) {
  return w.className == L"#32770" && GetDlgItem(w.hwnd, kPanelStatusLabel) != nullptr;
}

bool isMenu(const TopWindow& w, const void*) {
  return w.className == L"#32768" && w.visible;
}

bool hasTitle(const TopWindow& w, const void* title) {
  return w.title == *static_cast<const std::wstring*>(title);
}

}  // namespace

std::wstring windowText(HWND hwnd) {
  // WM_GETTEXT with a timeout: a hung program must not hang the harness.
  wchar_t buf[1024] = {};
  const std::optional<LRESULT> copied =
      sendWithTimeout(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf));
  if (!copied) return {};
  return std::wstring(buf, static_cast<size_t>(*copied));
}

std::vector<TopWindow> allWindows() {
  std::vector<TopWindow> out;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&out));
  return out;
}

std::wstring imageName(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (!ok) return {};
  std::wstring full(path, size);
  const auto slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

std::vector<TopWindow> programWindows() {
  std::vector<TopWindow> out;
  std::vector<std::pair<DWORD, bool>> known;  // pid -> is the program
  const DWORD only = onlyPid();
  for (auto& w : allWindows()) {
    bool isProgram = false;
    bool found = false;
    for (const auto& [pid, yes] : known) {
      if (pid == w.pid) {
        isProgram = yes;
        found = true;
        break;
      }
    }
    if (!found) {
      isProgram = (only == 0 || w.pid == only) && isProgramImage(imageName(w.pid));
      known.emplace_back(w.pid, isProgram);
    }
    if (isProgram) out.push_back(std::move(w));
  }
  return out;
}

HWND findPanel() {
  return preferVisible(programWindows(), isPanel, nullptr);
}

HWND findTarget(const std::string& target) {
  const auto windows = programWindows();
  if (target == "panel") return preferVisible(windows, isPanel, nullptr);
  if (target == "menu") return preferVisible(windows, isMenu, nullptr);
  if (target == "taskbar") return FindWindowW(L"Shell_TrayWnd", nullptr);
  const std::wstring title = widen(target);
  return preferVisible(windows, hasTitle, &title);
}

bool enterChosenDesktop(std::string& problem) {
  wchar_t name[256] = {};
  if (GetEnvironmentVariableW(L"ORLAVEN_HARNESS_DESKTOP", name, 256) == 0) return true;
  // Before this thread owns any window: only then may it change its desktop.
  const HDESK desktop = OpenDesktopW(name, 0, FALSE, GENERIC_ALL);
  if (desktop == nullptr || !SetThreadDesktop(desktop)) {
    problem =
        "not found: desktop " + narrow(name) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  return true;
}

}  // namespace harness
