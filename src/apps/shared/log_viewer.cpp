#include "apps/shared/log_viewer.h"

#include <shellapi.h>

#include <string_view>
#include <vector>

#include "apps/rules/log_viewer_choice.h"
#include "platform/codepage.h"
#include "platform/win32/handles.h"
#include "platform/win32/wide_text.h"
#include "win32ui/launch_unelevated.h"

namespace orlaven::ui {
namespace {

constexpr wchar_t kCopyName[] = L"Orlaven-log.txt";
constexpr DWORD kMaxLogBytes = 64u << 20;  // a log beyond this is shown as it is

bool processElevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const platform::KernelHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

// An interactive session with a desktop shell: not session 0 (services), and
// the shell's desktop window exists.
bool desktopShellRuns() {
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session) || session == 0) return false;
  return GetShellWindow() != nullptr;
}

std::wstring fullPath(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return path;
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n);
  }
}

bool readWhole(const std::wstring& path, std::string& bytes) {
  // Shared with the appends: the log is copied while the program writes it.
  const platform::KernelHandle file(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError() == ERROR_FILE_NOT_FOUND;  // no log yet: an empty copy
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxLogBytes) return false;
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  if (!bytes.empty() &&
      !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
    return false;
  bytes.resize(read);
  return true;
}

// The folder may belong to the user (the temporary folder, or a program
// folder the user may write to), and an elevated program writes there:
// whatever a program of the user's has put at that name must not turn the
// write into one elsewhere. The name is opened without following a link,
// and only a plain file with no other name is truncated and written.
bool writeViewingCopy(const std::wstring& path, const std::string& text) {
  const platform::KernelHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return false;
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1)
    return false;
  if (!SetEndOfFile(file.get())) return false;  // at offset 0: truncates
  DWORD written = 0;
  return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

// The folder of `path` (a full path), with its trailing backslash.
std::wstring folderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The UTF-8 copy of the log, beside the log or in this process's temporary
// folder; empty when it could not be made.
std::wstring makeViewingCopy(const std::wstring& logPath, bool besideLog) {
  std::wstring folder;
  if (besideLog) {
    folder = folderOf(logPath);
  } else {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n > 0 && n <= MAX_PATH) folder.assign(temp, n);
  }
  if (folder.empty()) return {};
  std::string log;
  if (!readWhole(logPath, log)) return {};
  const std::wstring copy = folder + kCopyName;
  return writeViewingCopy(copy, utf8CopyOfLog(log)) ? copy : std::wstring();
}

std::wstring notepadPath() {
  // By its full path: an elevated program must not pick up a notepad.exe that
  // sits in its own or the current folder.
  wchar_t system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"notepad.exe";
  return std::wstring(system, n) + L"\\notepad.exe";
}

}  // namespace

void openLogViewer(HWND owner, const std::string& logPath) {
  const std::wstring log = fullPath(platform::wideString(platform::gbkToUtf16(logPath)));
  const LogViewerPlan plan = chooseLogViewer({processElevated(), desktopShellRuns(), GetACP()});
  std::wstring file = log;
  if (plan.utf8Copy) {
    // Without a copy the log opens as it is: garbled, but there.
    if (std::wstring copy = makeViewingCopy(log, plan.copyBesideLog); !copy.empty())
      file = std::move(copy);
  }
  const std::wstring program = notepadPath();
  const std::wstring arguments = L"\"" + file + L"\"";
  wchar_t current[MAX_PATH] = {};
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
  const std::wstring directory = n > 0 && n < MAX_PATH ? std::wstring(current, n) : L"";
  if (plan.throughShell && launchUnelevated(program, arguments, directory)) return;
  // Directly, as this process: also where the shell could not be asked.
  ShellExecuteW(owner, L"open", program.c_str(), arguments.c_str(), directory.c_str(), SW_SHOW);
}

}  // namespace orlaven::ui
