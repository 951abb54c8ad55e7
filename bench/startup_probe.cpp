// startup-probe.exe: starts a tray program and prints how long it takes to get
// its icon into the notification area, the state in which it waits for the
// user (bench/wine_startup.sh).
//
//   startup-probe <program.exe> <window class> <icon id> [timeout ms]
//
// The clock starts just before CreateProcessW. Every 2 ms the probe looks
// for a top-level window of the new process with the given class and asks the
// shell to modify that window's icon with the given id, changing nothing
// (NIM_MODIFY without flags): the shell says yes only once it holds the icon.
// Prints "ready_ms=<ms> pid=<Windows pid>" and leaves the program running, or
// "timeout" (exit 1).
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Search {
  DWORD pid;
  const wchar_t* image;  // the program's path: a process it starts again counts too
  const wchar_t* className;
  UINT iconId;
  bool found;
};

BOOL CALLBACK visit(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t name[64] = {};
  if (pid != search->pid) {
    // Not the process started: the same program started again by it (with
    // other rights, or as the one instance), recognised by its image's path.
    HANDLE other = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const bool same = other != nullptr && QueryFullProcessImageNameW(other, 0, path, &size) &&
                      lstrcmpiW(path, search->image) == 0;
    if (other != nullptr) CloseHandle(other);
    if (!same) return TRUE;
  }
  if (GetClassNameW(window, name, 64) == 0 || std::wcscmp(name, search->className) != 0) {
    return TRUE;
  }
  NOTIFYICONDATAW probe{};
  probe.cbSize = sizeof probe;
  probe.hWnd = window;
  probe.uID = search->iconId;
  if (Shell_NotifyIconW(NIM_MODIFY, &probe) == FALSE) return TRUE;
  search->found = true;
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fputs("usage: startup-probe <program.exe> <window class> <icon id> [timeout ms]\n",
               stderr);
    return 2;
  }
  const UINT iconId = static_cast<UINT>(std::wcstoul(argv[3], nullptr, 10));
  const ULONGLONG timeoutMs = argc > 4 ? std::wcstoull(argv[4], nullptr, 10) : 30000;
  std::wstring folder = argv[1];
  folder.erase(folder.find_last_of(L"\\/") == std::wstring::npos ? 0 : folder.find_last_of(L"\\/"));
  std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";

  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    std::fprintf(stderr, "CreateProcessW failed: %lu\n", GetLastError());
    return 1;
  }
  CloseHandle(process.hThread);
  Search search{process.dwProcessId, argv[1], argv[2], iconId, false};
  for (;;) {
    EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    QueryPerformanceCounter(&now);
    const double ms = 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
                      static_cast<double>(frequency.QuadPart);
    if (search.found) {
      std::printf("ready_ms=%.1f pid=%lu\n", ms, process.dwProcessId);
      break;
    }
    if (ms > static_cast<double>(timeoutMs)) {
      std::puts("timeout");
      CloseHandle(process.hProcess);
      return 1;
    }
    Sleep(2);
  }
  CloseHandle(process.hProcess);
  return 0;
}
