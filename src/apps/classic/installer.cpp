// Each call below is documented by Microsoft; what Windows enforces and Wine
// does not is said where it matters: Wine runs every service as the prefix's
// user with every privilege, and checks no access list.
#include "apps/classic/installer.h"

#include <windows.h>
// windows.h first: the security headers need its types.
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "apps/classic/event_source.h"
#include "apps/classic/folder_safety.h"
#include "apps/classic/session_panels.h"
#include "platform/codepage.h"
#include "platform/folder_path.h"
#include "platform/names.h"
#include "platform/win32/handles.h"
#include "platform/win32/wide_text.h"
#include "service/access_lists.h"
#include "service/service_config.h"
#include "service/win32/engine_mutex_take.h"
#include "sync/messages.h"

namespace orlaven::service {

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"OrlavenPanel";
// ERROR_SERVICE_MARKED_FOR_DELETE: a program still holds the deleted service
// open (the Services console, Task Manager, a monitoring agent), and the
// manager removes it only once the last handle is closed.
constexpr wchar_t kMarkedForDelete[] =
    L"服务“Orlaven”已标记为删除，但仍有程序打开着它（例如“服务”控制台 services.msc、任务管理器"
    L"或监控程序）。请关闭这些程序后重试；仍不行时重启计算机。";

std::wstring w(const std::u16string& s) {
  return platform::wideString(s);
}

// The number by std::to_string, which formats integers itself: std::to_wstring
// goes through the C library's wide printf, 10 KB in every program that
// links the installer.
std::wstring errorText(DWORD error) {
  const std::string digits = std::to_string(error);
  return L"（错误 " + platform::asciiToWide(digits) + L"）";
}

DWORD currentState(SC_HANDLE service) {
  SERVICE_STATUS status{};
  return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

// Waits up to `limit` for the service to reach `state`.
bool waitForState(SC_HANDLE service, DWORD state, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (currentState(service) != state) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool stopAndWait(SC_HANDLE service) {
  if (currentState(service) == SERVICE_STOPPED) return true;
  SERVICE_STATUS status{};
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  return waitForState(service, SERVICE_STOPPED, std::chrono::seconds(10));
}

// The declarations of ChangeServiceConfig2: description, service SID,
// required privileges (the manager removes every other privilege from the
// service's token; Windows only), recovery.
bool configureExtras(SC_HANDLE service, const ServiceConfig& c, std::wstring& notKept) {
  std::wstring description = w(c.description);
  SERVICE_DESCRIPTIONW desc{description.data()};
  SERVICE_SID_INFO sid{c.sidType};
  std::wstring privileges = w(multiString(c.requiredPrivileges));
  SERVICE_REQUIRED_PRIVILEGES_INFOW required{privileges.data()};
  std::vector<SC_ACTION> actions;
  for (const FailureAction& a : c.failureActions)
    actions.push_back({static_cast<SC_ACTION_TYPE>(a.type), a.delayMs});
  SERVICE_FAILURE_ACTIONSW failure{};
  failure.dwResetPeriod = c.failureResetSeconds;
  failure.cActions = static_cast<DWORD>(actions.size());
  failure.lpsaActions = actions.data();
  SERVICE_FAILURE_ACTIONS_FLAG flag{c.failureActionsOnNonCrashFailures ? TRUE : FALSE};
  // Windows knows every level since Vista. Wine refuses some of them with
  // ERROR_INVALID_LEVEL (it keeps no service SID or required privileges): the
  // install goes on there and names what the system did not keep.
  const struct {
    DWORD level;
    void* info;
    const wchar_t* what;
  } steps[] = {
      {SERVICE_CONFIG_DESCRIPTION, &desc, L"描述"},
      {SERVICE_CONFIG_SERVICE_SID_INFO, &sid, L"服务 SID"},
      {SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO, &required, L"所需特权"},
      {SERVICE_CONFIG_FAILURE_ACTIONS, &failure, L"恢复操作"},
      {SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag, L"恢复操作标志"},
  };
  for (const auto& step : steps) {
    if (ChangeServiceConfig2W(service, step.level, step.info)) continue;
    if (GetLastError() != ERROR_INVALID_LEVEL) return false;
    notKept += (notKept.empty() ? L"" : L"、") + std::wstring(step.what);
  }
  return true;
}

}  // namespace

// Orlaven.log, created empty when missing, gets one more entry: the service's
// SID may read and write it. The service writes nothing else: it never saves
// Orlaven.cfg (the elevated settings dialog does), so it gets no right on the
// configuration, its temporaries or the folder. A right to create files in
// the program's folder would let a compromised service plant a DLL that an
// administrator's Orlaven.exe then loads.
bool grantLogAccess(const std::wstring& folder) {
  const std::wstring path = platform::fileIn(folder, names::kLogFileW.data());
  if (!platform::KernelHandle(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr)))
    return false;
  const std::string ace = logFileAceSddl(serviceSid(names::kService));
  const std::wstring sddl = L"D:" + platform::asciiToWide(ace);
  PSECURITY_DESCRIPTOR wanted = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &wanted,
                                                            nullptr)) {
    return false;
  }
  const platform::LocalMemory<PSECURITY_DESCRIPTOR> wantedOwned(wanted);
  BOOL present = FALSE, defaulted = FALSE;
  PACL wantedAcl = nullptr;
  ACCESS_ALLOWED_ACE* entry = nullptr;
  bool ok = GetSecurityDescriptorDacl(wanted, &present, &wantedAcl, &defaulted) && wantedAcl &&
            GetAce(wantedAcl, 0, reinterpret_cast<void**>(&entry));
  PACL oldAcl = nullptr;
  PSECURITY_DESCRIPTOR old = nullptr;
  PACL newAcl = nullptr;
  if (ok) {
    ok = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                               nullptr, &oldAcl, nullptr, &old) == ERROR_SUCCESS;
  }
  const platform::LocalMemory<PSECURITY_DESCRIPTOR> oldOwned(old);
  if (ok) {
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = entry->Mask;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(&entry->SidStart);
    ok = SetEntriesInAclW(1, &access, oldAcl, &newAcl) == ERROR_SUCCESS;
    const platform::LocalMemory<PACL> newAclOwned(newAcl);
    ok = ok && SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION, nullptr, nullptr, newAcl,
                                     nullptr) == ERROR_SUCCESS;
  }
  return ok;
}

namespace {

bool registerPanel(const std::wstring& folder) {
  const std::wstring value = w(panelRunValue(platform::utf16String(folder)));
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValue, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool unregisterPanel() {
  const LSTATUS status = RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValue);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// The Windows Time service: what it does now and, when asked, stopped and disabled.
std::wstring timeServiceStep(SC_HANDLE manager, bool disable) {
  const platform::ServiceHandle time(
      OpenServiceW(manager, names::kWindowsTimeService,
                   SERVICE_QUERY_STATUS | SERVICE_STOP | SERVICE_CHANGE_CONFIG));
  if (!time) return L"Windows 时间服务（W32Time）：未安装。";
  const DWORD state = currentState(time.get());
  if (!disable) {
    return state == SERVICE_RUNNING
               ? L"Windows 时间服务（W32Time）：正在运行；若它也在同步本机时钟，可用 /install "
                 L"/disable-w32time 停用它。"
               : L"Windows 时间服务（W32Time）：未运行。";
  }
  const bool stopped = stopAndWait(time.get());
  const bool disabled =
      ChangeServiceConfigW(time.get(), SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0;
  return stopped && disabled
             ? L"Windows 时间服务（W32Time）：已停止并禁用。"
             : L"Windows 时间服务（W32Time）：停止或禁用失败" + errorText(GetLastError()) + L"。";
}

// The machine-wide name that the engine's holder takes: the classic
// Orlaven.exe (owned by its main thread for its whole life) or the running
// service. This process never creates it: /install runs before the tray
// program would take it, and a handle left open here would make the name
// exist when the service starts. Only READ_CONTROL is asked, for the owner,
// and the handle is closed at once. Windows opens "Global\" names across
// sessions, so a classic program in another user's session counts; a name a
// stranger made (a standard user who took it first) does not: the service
// refuses it and runs. Wine has one session and checks no owner.
bool engineNameHeld() {
  return engineMutexHeldByEngine();
}

constexpr wchar_t kClassicRunning[] =
    L"经典程序 Orlaven.exe 正在运行，"
    L"服务“Orlaven”无法与它同时运行。请先退出它（托盘菜单“退出”，需输入退出密码），再运行 "
    L"/install。";

// The panel's logon entry as this run found it, to put back when the install fails.
struct RunValue {
  bool present = false;
  DWORD type = REG_SZ;
  std::vector<BYTE> data;
};

RunValue readRunValue() {
  RunValue v;
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValue, RRF_RT_ANY | RRF_NOEXPAND, &v.type,
                   nullptr, &size) != ERROR_SUCCESS)
    return v;
  v.data.resize(size);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValue, RRF_RT_ANY | RRF_NOEXPAND, &v.type,
                   v.data.data(), &size) != ERROR_SUCCESS)
    return v;
  v.data.resize(size);
  v.present = true;
  return v;
}

bool restoreRunValue(const RunValue& v) {
  if (!v.present) return unregisterPanel();
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, kRunValue, v.type, v.data.data(),
                         static_cast<DWORD>(v.data.size())) == ERROR_SUCCESS;
}

// The fields of an installed service that an update changes, as they were.
struct EarlierConfig {
  DWORD type = 0, start = 0, errorControl = 0;
  std::wstring image, account, displayName;
};

bool readConfig(SC_HANDLE service, EarlierConfig& out) {
  DWORD needed = 0;
  QueryServiceConfigW(service, nullptr, 0, &needed);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(service, c, needed, &needed)) return false;
  out.type = c->dwServiceType;
  out.start = c->dwStartType;
  out.errorControl = c->dwErrorControl;
  out.image = c->lpBinaryPathName ? c->lpBinaryPathName : L"";
  out.account = c->lpServiceStartName ? c->lpServiceStartName : L"";
  out.displayName = c->lpDisplayName ? c->lpDisplayName : L"";
  return true;
}

// Waits up to `limit` for the service to run; false as soon as it has
// stopped again (it ended in its start, e.g. another engine holds the name),
// with its exit code in `exitCode`.
bool waitForRunning(SC_HANDLE service, std::chrono::milliseconds limit, DWORD& exitCode) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service, &status)) {
      if (status.dwCurrentState == SERVICE_RUNNING) return true;
      if (status.dwCurrentState == SERVICE_STOPPED) {
        exitCode = status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR
                       ? status.dwServiceSpecificExitCode
                       : status.dwWin32ExitCode;
        return false;
      }
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Orlaven.log as this run found it: absent, or there with its access list
// (and whether that list is protected from the folder's inheritable entries).
struct LogSnapshot {
  std::wstring path;
  bool existed = false;
  platform::LocalMemory<PSECURITY_DESCRIPTOR> descriptor;  // holds `dacl`
  PACL dacl = nullptr;
  bool isProtected = false;
};

LogSnapshot snapshotLog(const std::wstring& folder) {
  LogSnapshot s;
  s.path = platform::fileIn(folder, names::kLogFileW.data());
  s.existed = GetFileAttributesW(s.path.c_str()) != INVALID_FILE_ATTRIBUTES;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!s.existed ||
      GetNamedSecurityInfoW(s.path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &s.dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    s.dacl = nullptr;
    return s;
  }
  s.descriptor.reset(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(descriptor, &control, &revision))
    s.isProtected = (control & SE_DACL_PROTECTED) != 0;
  return s;
}

// The size of `path` now, bytes; 0 when it is not there.
ULONGLONG fileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Whether the log's lines from `from` on (what the service wrote at its start)
// hold `line`'s words, the time prefix aside. Read shared: the service has
// the log open only for each append.
bool logSaysSince(const std::wstring& path, ULONGLONG from, const std::string& line) {
  const std::string words = line.substr(line.find("]:") + 2);
  const platform::KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(from);
  if (!file || !SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) return false;
  std::string tail(64 * 1024, '\0');
  DWORD read = 0;
  if (!ReadFile(file.get(), tail.data(), static_cast<DWORD>(tail.size()), &read, nullptr))
    return false;
  tail.resize(read);
  return tail.find(words) != std::string::npos;
}

// A log this run created is removed while still empty; one that was there
// gets its earlier access list back, as protected or inheriting as it was.
std::wstring restoreLog(const LogSnapshot& s) {
  if (!s.existed) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(s.path.c_str(), GetFileExInfoStandard, &data)) return L"";
    if (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0) return L"";
    return DeleteFileW(s.path.c_str()) ? L"已删除本次创建的空文件 Orlaven.log。\n"
                                       : L"注意：未能删除本次创建的空文件 Orlaven.log" +
                                             errorText(GetLastError()) + L"。\n";
  }
  if (!s.descriptor) return L"注意：Orlaven.log 原有的访问权限未能读取，无法恢复。\n";
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      (s.isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  const DWORD status = SetNamedSecurityInfoW(const_cast<LPWSTR>(s.path.c_str()), SE_FILE_OBJECT,
                                             what, nullptr, nullptr, s.dacl, nullptr);
  return status == ERROR_SUCCESS
             ? L"已恢复 Orlaven.log 原有的访问权限。\n"
             : L"注意：未能恢复 Orlaven.log 原有的访问权限" + errorText(status) + L"。\n";
}

// What a failed install leaves: the desk as this run found it. A service this
// run created is stopped and deleted (the manager removes it once this
// process's handle is closed); an update puts the earlier configuration back
// and starts the service again when it was running before. The panel's logon
// entry gets its earlier value, or none; Orlaven.log its earlier access
// list, or, when this run created it and it is still empty, no file. The description, service SID,
// privileges and recovery are the same in every version and stay as set.
struct Undo {
  SC_HANDLE service = nullptr;
  bool created = false;
  bool updated = false;
  bool wasRunning = false;
  EarlierConfig earlier;
  RunValue run;
  bool panelTouched = false;
  const LogSnapshot* log = nullptr;  // set once the log's access is changed
  std::wstring panelsEndedIn;        // the folder whose panels this run asked to end
  std::wstring panelsEnded;          // what endPanels said of them
};

std::wstring rollBack(const Undo& u) {
  std::wstring out;
  if (u.log) out += restoreLog(*u.log);
  if (u.panelTouched) {
    out += restoreRunValue(u.run)
               ? (u.run.present ? L"已恢复登录时启动 OrlavenPanel.exe 的原有登记。\n"
                                : L"已撤销登录时启动 OrlavenPanel.exe 的登记。\n")
               : L"注意：未能恢复登录时启动 OrlavenPanel.exe 的登记" + errorText(GetLastError()) +
                     L"。\n";
  }
  if (u.service == nullptr) return out;
  if (u.created) {
    stopAndWait(u.service);
    out += DeleteService(u.service) || GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE
               ? L"已撤销本次安装的服务“Orlaven”。\n"
               : L"注意：未能删除本次安装的服务“Orlaven”" + errorText(GetLastError()) + L"。\n";
    return out;
  }
  if (u.updated) {
    stopAndWait(u.service);
    const EarlierConfig& e = u.earlier;
    // The built-in accounts take an empty password; another keeps the one
    // the manager holds (no password given: unchanged).
    const bool builtIn = e.account.starts_with(L"NT AUTHORITY\\") || e.account == L"LocalSystem";
    out += ChangeServiceConfigW(u.service, e.type, e.start, e.errorControl, e.image.c_str(),
                                nullptr, nullptr, nullptr, e.account.c_str(),
                                builtIn ? L"" : nullptr, e.displayName.c_str())
               ? L"已恢复服务“Orlaven”原有的设置：" + e.image + L"\n"
               : L"注意：未能恢复服务“Orlaven”原有的设置" + errorText(GetLastError()) + L"。\n";
  }
  if (u.wasRunning) {
    DWORD code = 0;
    out +=
        (StartServiceW(u.service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) &&
                waitForRunning(u.service, std::chrono::seconds(10), code)
            ? L"原有的服务“Orlaven”已重新启动。\n"
            : L"注意：原有的服务“Orlaven”未能重新启动。\n";
  }
  return out;
}

// The failure's line, then what was undone, and that the install stopped.
// The panels this run ended come back in their sessions (with the service as
// the undo left it), and their end marker goes.
std::wstring panelsBack(const Undo& u) {
  return u.panelsEndedIn.empty() ? std::wstring() : u.panelsEnded + startPanels(u.panelsEndedIn);
}

InstallResult failed(InstallResult r, const std::wstring& line, const Undo& u) {
  r.report += L"安装失败：" + line + L"\n" + rollBack(u) + panelsBack(u);
  r.exitCode = 1;
  return r;
}

}  // namespace

InstallResult installService(const std::wstring& folder, bool disableW32time) {
  InstallResult r;
  const ServiceConfig c;
  if (GetFileAttributesW(platform::fileIn(folder, names::kServiceProgram).c_str()) ==
      INVALID_FILE_ATTRIBUTES) {
    r.report = L"安装失败：程序文件夹中没有 OrlavenService.exe。\n" + folder;
    return r;
  }
  if (const std::wstring unsafe = unsafeFolderReport(folder); !unsafe.empty()) {
    r.report = unsafe;
    return r;
  }
  // Creating a service needs an administrator (SC_MANAGER_CREATE_SERVICE);
  // Wine grants it to anyone.
  const platform::ServiceHandle manager(
      OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) {
    r.report =
        L"安装失败：无法打开服务管理器" + errorText(GetLastError()) + L"，请以管理员身份运行。";
    return r;
  }
  // The panel's logon entry must start: a folder whose path makes it too
  // long is refused before anything is registered.
  if (!runValueFits(panelRunValue(platform::utf16String(folder)))) {
    r.report = L"安装失败：程序文件夹的路径太长，登录时无法启动 OrlavenPanel.exe（启动项最长 " +
               platform::asciiToWide(std::to_string(kMaxRunValueUnits - 1)) +
               L" 个字符）。请把程序放到路径较短的文件夹中。\n" + folder;
    return r;
  }
  const std::wstring image = w(quotedImagePath(platform::utf16String(folder)));
  platform::ServiceHandle service(
      OpenServiceW(manager.get(), w(c.name).c_str(), SERVICE_ALL_ACCESS));
  Undo undo;
  undo.service = service.get();
  std::wstring panels;
  // A running service holds the engine's name itself: it is stopped first (an
  // update stops it anyway), so that a name still held afterwards is the
  // classic program's. Nothing is registered or changed before that check.
  if (service) {
    undo.wasRunning = currentState(service.get()) != SERVICE_STOPPED;
    // As the package's upgrade: every session's panel asked to end (the
    // service stopped), the panels started again once the service runs.
    panels = endPanels(folder, true);
    undo.panelsEndedIn = folder;
    undo.panelsEnded = panels;
    if (!stopAndWait(service.get())) {
      r.report = L"安装失败：服务“Orlaven”未能停止。\n" + panelsBack(undo);
      return r;
    }
  }
  if (engineNameHeld()) {
    r.report = std::wstring(L"安装失败：") + kClassicRunning + L"\n" +
               (undo.wasRunning ? L"服务“Orlaven”已停止，其设置未改。"
                : service ? L"未作任何更改：已有的服务“Orlaven”及其设置保持原样。"
                          : L"未作任何更改：没有登记服务，也没有登记登录时启动。") +
               (service ? L"\n" + panelsBack(undo) : std::wstring());
    return r;
  }
  undo.run = readRunValue();
  bool updated = false;
  if (service) {
    if (!readConfig(service.get(), undo.earlier)) {
      return failed(r, L"无法读取服务“Orlaven”的设置" + errorText(GetLastError()) + L"。", undo);
    }
    if (!ChangeServiceConfigW(service.get(), c.serviceType, c.startType, c.errorControl,
                              image.c_str(), nullptr, nullptr, nullptr, w(c.account).c_str(), L"",
                              w(c.displayName).c_str())) {
      return failed(r, L"无法更新服务“Orlaven”" + errorText(GetLastError()) + L"。", undo);
    }
    updated = true;
    undo.updated = true;
  } else {
    // LOCAL SERVICE has no password: an empty string, as the manager documents.
    service.reset(CreateServiceW(manager.get(), w(c.name).c_str(), w(c.displayName).c_str(),
                                 SERVICE_ALL_ACCESS, c.serviceType, c.startType, c.errorControl,
                                 image.c_str(), nullptr, nullptr, nullptr, w(c.account).c_str(),
                                 L""));
    if (!service) {
      r.report = GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE
                     ? std::wstring(kMarkedForDelete)
                     : L"安装失败：无法创建服务“Orlaven”" + errorText(GetLastError()) + L"。";
      return r;
    }
    undo.service = service.get();
    undo.created = true;
  }
  std::wstring notKept;
  if (!configureExtras(service.get(), c, notKept)) {
    return failed(r, L"无法设置服务“Orlaven”的权限或恢复操作" + errorText(GetLastError()) + L"。",
                  undo);
  }
  r.report =
      updated ? L"已更新服务“Orlaven”：" + image + L"\n" : L"已安装服务“Orlaven”：" + image + L"\n";
  if (!notKept.empty()) r.report += L"注意：本系统不支持服务的" + notKept + L"设置。\n";
  const LogSnapshot log = snapshotLog(folder);
  undo.log = &log;
  if (!grantLogAccess(folder)) r.report += L"注意：无法设置 Orlaven.log 的访问权限。\n";
  undo.panelTouched = true;
  if (!registerPanel(folder)) {
    return failed(r, L"无法登记登录时启动的 OrlavenPanel.exe。", undo);
  }
  r.report += L"已登记：任何用户登录时启动 OrlavenPanel.exe。\n";
  r.report += registerEventSource(folder) ? L"已登记事件源“Orlaven”（应用程序日志）。\n"
                                          : L"注意：无法登记事件源“Orlaven”。\n";
  r.report += timeServiceStep(manager.get(), disableW32time) + L"\n";
  const ULONGLONG logBefore = fileSize(log.path);
  if (!StartServiceW(service.get(), 0, nullptr) &&
      GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    return failed(r, L"服务“Orlaven”未能启动" + errorText(GetLastError()) + L"。", undo);
  }
  DWORD exitCode = 0;
  if (!waitForRunning(service.get(), std::chrono::seconds(10), exitCode)) {
    // The classic program may have started since the check above.
    return failed(r,
                  engineNameHeld()
                      ? std::wstring(kClassicRunning)
                      : L"服务“Orlaven”未能进入运行状态" +
                            (exitCode != 0 ? errorText(exitCode) : std::wstring()) + L"。",
                  undo);
  }
  // The service says at its start when its token lacks its service SID
  // (Windows grants it from the next start of the system): so does this report.
  if (logSaysSince(log.path, logBefore,
                   formatMessage(LogMessage::MsgServiceSidMissing, platform::CalendarTime{}))) {
    r.report +=
        L"注意：服务“Orlaven”的服务 SID 要在重新启动计算机后才生效，"
        L"在此之前它写日志和建立面板通道的权限不起作用：请在方便时重新启动计算机。\n";
  }
  r.report += panels + startPanels(folder) + L"服务“Orlaven”正在运行。";
  r.exitCode = 0;
  return r;
}

InstallResult uninstallService() {
  InstallResult r;
  const platform::ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) {
    r.report =
        L"卸载失败：无法打开服务管理器" + errorText(GetLastError()) + L"，请以管理员身份运行。";
    return r;
  }
  const platform::ServiceHandle service(OpenServiceW(manager.get(), names::kServiceW.data(),
                                                     SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (service) {
    if (const std::wstring folder = installedServiceFolder(); !folder.empty())
      r.report = endPanels(folder, false);
    if (!stopAndWait(service.get()) || !DeleteService(service.get())) {
      if (GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE) {
        r.report += kMarkedForDelete;
        return r;
      }
      r.report = L"卸载失败：无法停止或删除服务“Orlaven”" + errorText(GetLastError()) + L"。";
      return r;
    }
    r.report += L"已删除服务“Orlaven”。\n";
  } else {
    r.report = L"没有服务“Orlaven”，无需删除。\n";
  }
  if (!unregisterPanel()) {
    r.report += L"卸载失败：无法删除登录时启动 OrlavenPanel.exe 的登记。";
    return r;
  }
  if (!unregisterEventSource()) r.report += L"注意：无法删除事件源“Orlaven”的登记。\n";
  r.report += L"已删除登录时启动 OrlavenPanel.exe 的登记。Orlaven.cfg 与 Orlaven.log 保留。";
  r.exitCode = 0;
  return r;
}

}  // namespace orlaven::service
