// Toolhelp, QueryFullProcessImageNameW, ProcessIdToSessionId, TerminateProcess,
// WTSQueryUserToken, CreateEnvironmentBlock and CreateProcessAsUserW are
// documented by Microsoft. On Windows only SYSTEM (holding SeTcbPrivilege)
// gets a session user's token, and a process of another session can be
// waited for and ended only with rights on it that SYSTEM and administrators
// hold; Wine has one session and grants both.
#include "apps/classic/session_panels.h"

#include <windows.h>
// after windows.h, which they need
#include <tlhelp32.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/folder_path.h"
#include "platform/names.h"
#include "platform/win32/handles.h"
#include "platform/win32/system_library.h"
#include "service/panel_end_marker.h"
#include "service/win32/end_marker_age.h"

namespace orlaven::service {

namespace {

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

struct Panel {
  platform::KernelHandle process;
  DWORD session;
};

// Every running OrlavenPanel.exe whose image is `panelPath`.
std::vector<Panel> runningPanels(const std::wstring& panelPath) {
  std::vector<Panel> panels;
  const platform::KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return panels;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (!sameIgnoringCase(entry.szExeFile, names::kPanelProgram)) continue;
    platform::KernelHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
                    entry.th32ProcessID));
    if (!process) continue;
    wchar_t image[MAX_PATH * 4];
    DWORD length = static_cast<DWORD>(std::size(image));
    if (!QueryFullProcessImageNameW(process.get(), 0, image, &length)) continue;
    if (!sameIgnoringCase(std::wstring(image, length), panelPath)) continue;
    DWORD session = 0;
    if (!ProcessIdToSessionId(entry.th32ProcessID, &session)) continue;
    panels.push_back({std::move(process), session});
  }
  return panels;
}

bool writeMarker(const std::wstring& path, const std::vector<std::uint32_t>& sessions) {
  const std::string text = encodeSessionList(sessions);
  const platform::KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file &&
         WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

// The marker's text (a few lines); nothing when there is none.
std::optional<std::string> readMarker(const std::wstring& path) {
  const platform::KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                nullptr));
  if (!file) return std::nullopt;
  char buffer[4096];
  DWORD read = 0;
  if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return std::nullopt;
  return std::string(buffer, read);
}

// The marker's text when it was written less than its life ago; an older one
// was left by an upgrade that failed half-way and says nothing any more.
std::optional<std::string> freshMarker(const std::wstring& path) {
  if (!endMarkerFresh(path)) return std::nullopt;
  return readMarker(path);
}

void stopService() {
  const platform::ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return;
  const platform::ServiceHandle service(
      OpenServiceW(manager.get(), names::kServiceW.data(), SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) return;
  SERVICE_STATUS status{};
  ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::wstring number(unsigned long value) {
  return platform::asciiToWide(std::to_string(value));
}

}  // namespace

std::wstring endPanels(const std::wstring& folder, bool keepMarker) {
  const std::wstring marker = platform::fileIn(folder, kPanelEndMarkerName);
  std::vector<Panel> panels = runningPanels(platform::fileIn(folder, names::kPanelProgram));
  // An upgrade's marker, already there: its sessions stay listed (the older
  // version's removal runs inside the upgrade, after the panels have ended)
  // and the marker stays for the new version's startPanels.
  const std::optional<std::string> earlier = freshMarker(marker);
  std::vector<std::uint32_t> sessions =
      earlier ? decodeSessionList(*earlier) : std::vector<std::uint32_t>{};
  for (const Panel& p : panels) sessions.push_back(p.session);
  std::wstring report;
  if (!writeMarker(marker, sessions)) report += L"注意：无法写入 " + marker + L"。\n";
  // The panels look for the marker when they lose the service.
  stopService();
  std::vector<HANDLE> waits;
  for (const Panel& p : panels) waits.push_back(p.process.get());
  std::size_t terminated = 0;
  if (!waits.empty()) {
    // WaitForMultipleObjects takes at most 64 handles: one wait per block.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (std::size_t at = 0; at < waits.size(); at += MAXIMUM_WAIT_OBJECTS) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      const DWORD count =
          static_cast<DWORD>(std::min<std::size_t>(MAXIMUM_WAIT_OBJECTS, waits.size() - at));
      WaitForMultipleObjects(count, waits.data() + at, TRUE,
                             left.count() > 0 ? static_cast<DWORD>(left.count()) : 0);
    }
    for (const Panel& p : panels) {
      if (WaitForSingleObject(p.process.get(), 0) == WAIT_OBJECT_0) continue;
      if (TerminateProcess(p.process.get(), 1)) ++terminated;
      WaitForSingleObject(p.process.get(), 5000);
    }
  }
  report += L"已请 " + number(static_cast<unsigned long>(panels.size())) +
            L" 个会话的 OrlavenPanel.exe 退出";
  report += terminated ? L"（" + number(static_cast<unsigned long>(terminated)) +
                             L" 个未在 15 秒内退出，已结束）。\n"
                       : L"。\n";
  if (!keepMarker && !earlier) DeleteFileW(marker.c_str());
  return report;
}

std::wstring startPanels(const std::wstring& folder) {
  const std::wstring marker = platform::fileIn(folder, kPanelEndMarkerName);
  const std::optional<std::string> text = freshMarker(marker);
  DeleteFileW(marker.c_str());
  if (!text) return L"";
  const std::vector<std::uint32_t> sessions = decodeSessionList(*text);
  if (sessions.empty()) return L"";

  using QueryUserToken = BOOL(WINAPI*)(ULONG, PHANDLE);
  using CreateEnvironment = BOOL(WINAPI*)(LPVOID*, HANDLE, BOOL);
  using DestroyEnvironment = BOOL(WINAPI*)(LPVOID);
  const auto queryToken = platform::functionIn<QueryUserToken>(
      platform::loadSystemLibrary(L"wtsapi32.dll"), "WTSQueryUserToken");
  const HMODULE userenv = platform::loadSystemLibrary(L"userenv.dll");
  const auto createEnvironment =
      platform::functionIn<CreateEnvironment>(userenv, "CreateEnvironmentBlock");
  const auto destroyEnvironment =
      platform::functionIn<DestroyEnvironment>(userenv, "DestroyEnvironmentBlock");
  if (!queryToken) return L"注意：无法载入 wtsapi32.dll，未重新启动 OrlavenPanel.exe。\n";

  const std::wstring panel = platform::fileIn(folder, names::kPanelProgram);
  DWORD ownSession = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &ownSession)) ownSession = 0xFFFFFFFF;
  unsigned started = 0;
  for (const std::uint32_t session : sessions) {
    HANDLE raw = nullptr;
    if (!queryToken(session, &raw)) continue;  // nobody logged on there now
    const platform::KernelHandle token(raw);
    void* environment = nullptr;
    // Into another session (the installer runs in session 0): the user's
    // own variables (TEMP, USERPROFILE: the panel's copy of the log goes to
    // %TEMP%) and that session's interactive desktop. Into this process's own
    // session, which on Windows only a user's own process shares with it and
    // under Wine every process does: this process's variables and desktop
    // (Wine's virtual desktop is not "default", and its DISPLAY is no
    // profile's variable).
    const bool own = session == ownSession;
    if (!own && createEnvironment && !createEnvironment(&environment, token.get(), FALSE))
      environment = nullptr;
    std::wstring commandLine = L"\"" + panel + L"\"";
    wchar_t desktop[] = L"winsta0\\default";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.lpDesktop = own ? nullptr : desktop;
    PROCESS_INFORMATION pi{};
    if (CreateProcessAsUserW(token.get(), panel.c_str(), commandLine.data(), nullptr, nullptr,
                             FALSE, CREATE_UNICODE_ENVIRONMENT, environment, folder.c_str(), &si,
                             &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
      ++started;
    }
    if (environment && destroyEnvironment) destroyEnvironment(environment);
  }
  return L"已在 " + number(started) + L" 个会话中重新启动 OrlavenPanel.exe。\n";
}

}  // namespace orlaven::service
