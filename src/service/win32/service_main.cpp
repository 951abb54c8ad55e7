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

#include "platform/win32/program_folder.h"
#include "service/win32/event_log.h"
#include "service/win32/service_engine.h"

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS status{};
HANDLE stopEvent = nullptr;
orlaven::service::ServiceEngine* engine = nullptr;

void report(DWORD state, DWORD exitCode = NO_ERROR, DWORD waitHintMs = 0) {
  static DWORD checkPoint = 1;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwWin32ExitCode = exitCode;
  status.dwWaitHint = waitHintMs;
  // Stop, shutdown, power events (resume) and time changes; none while starting or stopping.
  status.dwControlsAccepted = state == SERVICE_RUNNING
                                  ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN |
                                        SERVICE_ACCEPT_POWEREVENT | SERVICE_ACCEPT_TIMECHANGE
                                  : 0;
  status.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : checkPoint++;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI controlHandler(DWORD control, DWORD eventType, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      report(SERVICE_STOP_PENDING, NO_ERROR, 1000);
      SetEvent(stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_POWEREVENT:
      if ((eventType == PBT_APMRESUMEAUTOMATIC || eventType == PBT_APMRESUMESUSPEND) && engine)
        engine->resumed();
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
  statusHandle = RegisterServiceCtrlHandlerExW(L"Orlaven", controlHandler, nullptr);
  if (!statusHandle) return;
  report(SERVICE_START_PENDING, NO_ERROR, 3000);
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent || !orlaven::platform::enterProgramFolder()) {
    report(SERVICE_STOPPED, ERROR_PATH_NOT_FOUND);
    return;
  }
  enableTimePrivilege();
  // One engine per machine: the classic program takes the same mutex.
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\ORLAVEN");
  const bool alone = mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
  if (!alone) {
    if (mutex) CloseHandle(mutex);
    // A classic Orlaven.exe keeps the clock already; failing lets recovery try again later.
    report(SERVICE_STOPPED, ERROR_SERVICE_ALREADY_RUNNING);
    return;
  }
  {
    orlaven::service::ServiceEngine running;
    engine = &running;
    if (!running.start()) {
      engine = nullptr;
      CloseHandle(mutex);
      report(SERVICE_STOPPED, ERROR_NOT_ENOUGH_MEMORY);
      return;
    }
    report(SERVICE_RUNNING);
    orlaven::service::serviceEvents().serviceStarted();
    WaitForSingleObject(stopEvent, INFINITE);
    running.stop();
    engine = nullptr;
  }
  CloseHandle(mutex);
  orlaven::service::serviceEvents().serviceStopped();
  report(SERVICE_STOPPED);
}

}  // namespace

int wmain() {
  static wchar_t name[] = L"Orlaven";
  const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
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
