// OrlavenService.exe: the service "Orlaven" that the service control manager
// starts (as LOCAL SERVICE, see the installer). Its manifest asks for no
// elevation: the manager cannot start an image that requires it.
//
// The control glue: the manager calls serviceMain on a thread of its own;
// controls come to controlHandler on the dispatcher's thread, which must
// answer at once, so the handler only signals the engine.
#include <windows.h>

#include <cstdio>
#include <string>

#include "apps/service/event_log.h"
#include "apps/service/service_engine.h"
#include "platform/clock.h"
#include "platform/names.h"
#include "platform/win32/handles.h"
#include "platform/win32/program_folder.h"
#include "service/access_lists.h"
#include "service/power_controls.h"
#include "service/win32/engine_mutex_take.h"
#include "sync/activity_log.h"
#include "sync/messages.h"

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS status{};
HANDLE stopEvent = nullptr;
orlaven::service::ServiceEngine* engine = nullptr;
HPOWERNOTIFY displayNotices = nullptr;
orlaven::service::DisplayWake displayWake;  // the dispatcher's thread only

// The numbers the portable tests check are the system's own.
static_assert(orlaven::service::kAcceptStop == SERVICE_ACCEPT_STOP);
static_assert(orlaven::service::kAcceptShutdown == SERVICE_ACCEPT_SHUTDOWN);
static_assert(orlaven::service::kAcceptPowerEvent == SERVICE_ACCEPT_POWEREVENT);
static_assert(orlaven::service::kAcceptPreshutdown == SERVICE_ACCEPT_PRESHUTDOWN);
static_assert(orlaven::service::kAcceptTimeChange == SERVICE_ACCEPT_TIMECHANGE);
static_assert(orlaven::service::kControlPreshutdown == SERVICE_CONTROL_PRESHUTDOWN);
static_assert(orlaven::service::kPowerSettingChange == PBT_POWERSETTINGCHANGE);
static_assert(orlaven::service::kNotifyServiceHandle == DEVICE_NOTIFY_SERVICE_HANDLE);

const GUID kConsoleDisplayState = {orlaven::service::kConsoleDisplayState.data1,
                                   orlaven::service::kConsoleDisplayState.data2,
                                   orlaven::service::kConsoleDisplayState.data3,
                                   {orlaven::service::kConsoleDisplayState.data4[0],
                                    orlaven::service::kConsoleDisplayState.data4[1],
                                    orlaven::service::kConsoleDisplayState.data4[2],
                                    orlaven::service::kConsoleDisplayState.data4[3],
                                    orlaven::service::kConsoleDisplayState.data4[4],
                                    orlaven::service::kConsoleDisplayState.data4[5],
                                    orlaven::service::kConsoleDisplayState.data4[6],
                                    orlaven::service::kConsoleDisplayState.data4[7]}};

// A console display notice: the display coming on after it was off is taken
// as a resume (Modern Standby may send no resume broadcast for minutes).
void displayNotice(LPVOID eventData) {
  const auto* setting = static_cast<const POWERBROADCAST_SETTING*>(eventData);
  if (setting == nullptr || !IsEqualGUID(setting->PowerSetting, kConsoleDisplayState) ||
      setting->DataLength < sizeof(DWORD))
    return;
  DWORD state = 0;
  CopyMemory(&state, setting->Data, sizeof state);
  if (displayWake.note(state) && engine) engine->resumed();
}

void report(DWORD state, DWORD exitCode = NO_ERROR, DWORD waitHintMs = 0) {
  static DWORD checkPoint = 1;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwWin32ExitCode = exitCode;
  status.dwWaitHint = waitHintMs;
  // Stop, shutdown and pre-shutdown, power events (resume, the display) and
  // time changes; none while starting or stopping.
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? orlaven::service::kControlsAcceptedRunning : 0;
  status.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : checkPoint++;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI controlHandler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
    // Before the system shuts down, while there is time (10 s by default):
    // the stop hands the clock's rate back to the system.
    case SERVICE_CONTROL_PRESHUTDOWN:
      report(SERVICE_STOP_PENDING, NO_ERROR, 1000);
      SetEvent(stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_POWEREVENT:
      if ((eventType == PBT_APMRESUMEAUTOMATIC || eventType == PBT_APMRESUMESUSPEND) && engine)
        engine->resumed();
      if (eventType == PBT_POWERSETTINGCHANGE) displayNotice(eventData);
      return NO_ERROR;
    case SERVICE_CONTROL_TIMECHANGE:
      if (engine) engine->timeChanged();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// One catalogue line in Orlaven.log (the current folder's), at the local time
// now, and in the Event Log where it has an event.
void logLine(orlaven::LogMessage message) {
  const std::string line =
      orlaven::formatMessage(message, orlaven::platform::systemClock().readLocal());
  orlaven::ActivityLog().appendLogLine(line);
  orlaven::service::reportLogLine(line);
}

// Enables SeSystemtimePrivilege, which the service declares as required: the
// manager leaves it in the token, disabled, and removes every other privilege
// that is not declared.
void enableTimePrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, L"SeSystemtimePrivilege", &privileges.Privileges[0].Luid)) {
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  }
  CloseHandle(token);
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  statusHandle =
      RegisterServiceCtrlHandlerExW(orlaven::names::kServiceW.data(), controlHandler, nullptr);
  if (!statusHandle) return;
  // The console display's notices come as power events to the handler; a
  // service registers with its status handle. Without them (an old system,
  // Wine) the resume broadcasts alone remain.
  displayNotices = RegisterPowerSettingNotification(statusHandle, &kConsoleDisplayState,
                                                    DEVICE_NOTIFY_SERVICE_HANDLE);
  report(SERVICE_START_PENDING, NO_ERROR, 3000);
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent || !orlaven::platform::enterProgramFolder()) {
    report(SERVICE_STOPPED, ERROR_PATH_NOT_FOUND);
    return;
  }
  enableTimePrivilege();
  const std::string sid = orlaven::service::serviceSid(orlaven::names::kService);
  // The service SID's rights (the log, the pipe's further instances) hold only
  // once the token carries it; Windows adds it from the next start of the
  // system after the SID type was set.
  if (!orlaven::service::tokenHoldsSid(sid)) logLine(orlaven::LogMessage::MsgServiceSidMissing);
  // One engine per machine: the classic program takes the same name.
  orlaven::platform::KernelHandle mutex;
  switch (orlaven::service::takeEngineMutex(mutex, sid, false)) {
    case orlaven::service::EngineMutex::HeldByEngine:
      // A classic Orlaven.exe keeps the clock already; failing lets recovery try again later.
      report(SERVICE_STOPPED, ERROR_SERVICE_ALREADY_RUNNING);
      return;
    case orlaven::service::EngineMutex::Refused:
      // Anybody may create the name first; a stranger's object keeps no clock.
      logLine(orlaven::LogMessage::MsgEngineNameRefused);
      break;
    case orlaven::service::EngineMutex::Taken:
      break;
  }
  {
    orlaven::service::ServiceEngine running;
    engine = &running;
    if (!running.start()) {
      engine = nullptr;
      report(SERVICE_STOPPED, ERROR_NOT_ENOUGH_MEMORY);
      return;
    }
    report(SERVICE_RUNNING);
    orlaven::service::serviceEvents().serviceStarted();
    WaitForSingleObject(stopEvent, INFINITE);
    running.stop();
    engine = nullptr;
  }
  mutex.reset();
  if (displayNotices) UnregisterPowerSettingNotification(displayNotices);
  orlaven::service::serviceEvents().serviceStopped();
  report(SERVICE_STOPPED);
}

}  // namespace

int wmain() {
  static auto name = orlaven::names::kServiceW;  // the table wants a writable string
  const SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    // Started by hand, not by the service control manager.
    std::fputs(
        "OrlavenService.exe runs as the Windows service \"Orlaven\"; install it with Orlaven.exe "
        "/install\n",
        stderr);
    return 1;
  }
  return 0;
}
