#include "apps/shared/startup.h"

#include <string>

#include "apps/shared/settings_dialog.h"
#include "config/config_file.h"
#include "config/start_load.h"
#include "platform/clock.h"
#include "platform/names.h"
#include "service/win32/engine_mutex_take.h"
#include "sync/activity_log.h"
#include "sync/messages.h"
#include "win32ui/dialog.h"
#include "win32ui/texts.h"

namespace orlaven::ui {

bool takeSingleInstance(platform::KernelHandle& mutex) {
  // Owned by the Administrators group (this program runs elevated), not by
  // the administrator's own account: the service trusts that owner.
  switch (service::takeEngineMutex(mutex, "BA", true)) {
    case service::EngineMutex::Taken:
      return true;
    case service::EngineMutex::HeldByEngine:
      return false;
    case service::EngineMutex::Refused:
      // A stranger's object under the name keeps no clock: this program does.
      ActivityLog().appendLogLine(
          formatMessage(LogMessage::MsgEngineNameRefused, platform::systemClock().readLocal()));
      return true;
  }
  return true;
}

// "Local\" places the name in this session's own namespace: Windows keeps the
// sessions' names apart (fast user switching, Remote Desktop), so each session
// gets its own panel. Wine runs one session and does not separate them; the
// desktop's name in the mutex keeps panels on two Wine desktops apart as well.
namespace {

// "Local\OrlavenPanel.<name of this thread's desktop>".
std::wstring sessionPanelMutexName() {
  wchar_t desktop[256] = L"Default";
  DWORD needed = 0;
  if (!GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desktop,
                                 sizeof desktop - sizeof desktop[0], &needed)) {
    lstrcpyW(desktop, L"Default");
  }
  return std::wstring(L"Local\\OrlavenPanel.") + desktop;
}

}  // namespace

bool takeSessionPanelInstance(platform::KernelHandle& mutex) {
  SetLastError(ERROR_SUCCESS);
  mutex.reset(CreateMutexW(nullptr, TRUE, sessionPanelMutexName().c_str()));
  const DWORD error = GetLastError();
  if (mutex) return error != ERROR_ALREADY_EXISTS;
  return error != ERROR_ACCESS_DENIED;
}

bool sessionPanelRunning() {
  const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, sessionPanelMutexName().c_str());
  if (mutex != nullptr) {
    CloseHandle(mutex);
    return true;
  }
  return GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to open
}

UINT sessionPanelShowMessage() {
  return RegisterWindowMessageW(L"Orlaven.ShowSessionPanel");
}

// PostMessageW to HWND_BROADCAST: Windows delivers it to the top-level
// windows of this desktop only, and its user-interface privilege isolation
// drops it at an elevated window when the sender is not elevated; Wine
// filters neither.
void showRunningSessionPanel() {
  if (const UINT message = sessionPanelShowMessage()) PostMessageW(HWND_BROADCAST, message, 0, 0);
}

void placePanel(HWND panel) {
  // The primary display's work area, asked afresh each time (Wine answers
  // SPI_GETWORKAREA with the value its process first saw, before any change of
  // the screen or the taskbar).
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
  const RECT work = monitor.rcWork;
  RECT outer{};
  GetWindowRect(panel, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  // Not activated: a move when the work area changes must not take the focus.
  SetWindowPos(panel, HWND_TOPMOST, work.right - width, work.bottom - height, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE);
}

bool loadSettingsAtStart(HWND panel, SettingsStore& store) {
  const FirstRunPrompt prompt = [panel] {
    // The defaults go into the file before the dialog opens; a folder that
    // takes no file is said at once, as it would be for any save.
    if (!writeConfigFile(defaultSettings()))
      showMessage(panel, text::kSaveFailed, MB_OK | MB_ICONERROR);
    CDLGOption dialog;
    dialog.runModal(panel);
  };
  // A file that vanishes while it is retried takes the first-run path too.
  const ConfigReadStatus status = loadSettingsRetryingHeld(store, prompt, heldRetryFromNow());
  if (status == ConfigReadStatus::Ok) return true;

  if (status == ConfigReadStatus::Unreadable) {
    showMessage(panel, text::kLockedConfig, MB_OK | MB_ICONWARNING);
    return false;  // the file stays exactly as it is; no defaults over it
  }
  if (status == ConfigReadStatus::Damaged) {
    showMessage(panel, text::kDamagedConfig, MB_OK | MB_ICONWARNING);
    CDLGOption dialog(CDLGOption::Fill::Defaults);
    if (dialog.runModal(panel) == IDOK && loadSettings(store, nullptr) == ConfigReadStatus::Ok) {
      return true;
    }
  }
  // Cancelled, or no file could be written or read: run with the defaults
  // rather than with an all-zero store.
  store.replace(defaultSettings());
  return true;
}

bool enableTimePrivilege(platform::KernelHandle& token) {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &opened)) {
    return false;
  }
  token.reset(opened);

  TOKEN_PRIVILEGES wanted{};
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, L"SeSystemtimePrivilege", &wanted.Privileges[0].Luid)) {
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  AdjustTokenPrivileges(token.get(), FALSE, &wanted, 0, nullptr, nullptr);
  // Success with ERROR_NOT_ALL_ASSIGNED means the account lacks the privilege.
  return GetLastError() == ERROR_SUCCESS;
}

}  // namespace orlaven::ui
