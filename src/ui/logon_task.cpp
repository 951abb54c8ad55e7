#include "ui/logon_task.h"

#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>
#include <taskschd.h>

#include <string>
#include <vector>

#include "ui/com_runtime.h"
#include "ui/command_switch.h"
#include "ui/logon_task_xml.h"
#include "ui/settings_command.h"

namespace orlaven::ui {
namespace {

// Owns one COM interface pointer.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** out() { return &p_; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
};

// Owns one BSTR.
class Bstr {
 public:
  Bstr(const ComRuntime& com, const std::wstring& text) : com_(com), b_(com.allocString(text)) {}
  ~Bstr() { com_.freeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }

 private:
  const ComRuntime& com_;
  BSTR b_;
};

std::wstring fromUtf8(const std::string& text) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string toUtf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring programPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);  // truncated: a long path; try a larger buffer
  }
}

// "拒绝访问。(0x80070005)": the system's text for a failure, and its code.
std::wstring describe(HRESULT hr) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring out = text != nullptr ? text : L"";
  LocalFree(text);
  while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' '))
    out.pop_back();
  wchar_t code[16];
  wsprintfW(code, L"0x%08X", static_cast<unsigned>(hr));
  if (hr == E_ACCESSDENIED) out += L"请以管理员身份运行。";
  return out + L"（" + code + L"）";
}

// The scheduler's root folder, or the failure on the way to it.
HRESULT openRootFolder(const ComRuntime& com, ComPtr<ITaskService>& service,
                       ComPtr<ITaskFolder>& folder) {
  HRESULT hr = com.createInstance(CLSID_TaskScheduler, IID_ITaskService,
                                  reinterpret_cast<void**>(service.out()));
  if (FAILED(hr)) return hr;
  VARIANT none{};  // VT_EMPTY: this machine, the current user
  hr = service->Connect(none, none, none, none);
  if (FAILED(hr)) return hr;
  const Bstr root(com, L"\\");
  return service->GetFolder(root.get(), folder.out());
}

int say(const std::wstring& text, UINT icon, int exitCode) {
  // No owner window: the tray program is not running.
  MessageBoxW(nullptr, text.c_str(), L"Orlaven", MB_OK | icon | MB_SETFOREGROUND);
  return exitCode;
}

const std::wstring kTaskName(kLogonTaskName,
                             kLogonTaskName + std::char_traits<char16_t>::length(kLogonTaskName));

// Runs `act` on the scheduler's root folder inside a COM apartment, which
// outlives every interface used; the failure on the way there, or act's result.
template <class Act>
HRESULT onRootFolder(Act act) {
  const ComRuntime com;
  if (FAILED(com.result())) return com.result();
  ComPtr<ITaskService> service;
  ComPtr<ITaskFolder> folder;
  const HRESULT hr = openRootFolder(com, service, folder);
  return FAILED(hr) ? hr : act(com, folder);
}

int install() {
  const std::wstring path = programPath();
  const HRESULT hr = onRootFolder([&](const ComRuntime& com, const ComPtr<ITaskFolder>& folder) {
    const Bstr name(com, kTaskName);
    const Bstr xml(com, fromUtf8(logonTaskXml(toUtf8(path))));
    VARIANT none{};  // VT_EMPTY
    ComPtr<IRegisteredTask> task;
    // Create, or replace a task of the same name; the principal (the Users
    // group, highest available) comes from the definition itself.
    return folder->RegisterTask(name.get(), xml.get(), TASK_CREATE_OR_UPDATE, none, none,
                                TASK_LOGON_GROUP, none, task.out());
  });
  if (FAILED(hr)) return say(L"注册计划任务“Orlaven”失败：" + describe(hr), MB_ICONERROR, 1);
  return say(L"已注册计划任务“Orlaven”：任何用户登录时，以最高权限启动\n" + path,
             MB_ICONINFORMATION, 0);
}

int uninstall() {
  const HRESULT hr = onRootFolder([](const ComRuntime& com, const ComPtr<ITaskFolder>& folder) {
    const Bstr name(com, kTaskName);
    return folder->DeleteTask(name.get(), 0);
  });
  // Nothing to remove is what /uninstall wants to reach, so it counts as done.
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    return say(L"没有名为“Orlaven”的计划任务，无需删除。", MB_ICONINFORMATION, 0);
  }
  if (FAILED(hr)) return say(L"删除计划任务“Orlaven”失败：" + describe(hr), MB_ICONERROR, 1);
  return say(L"已删除计划任务“Orlaven”。", MB_ICONINFORMATION, 0);
}

std::vector<std::u16string> arguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::u16string> out;
  for (int i = 1; argv != nullptr && i < count; ++i) {
    out.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  }
  LocalFree(argv);
  return out;
}

}  // namespace

std::optional<int> runCommandLineSwitch() {
  const std::vector<std::u16string> args = arguments();
  switch (parseCommandSwitch(args)) {
    case CommandSwitch::None:
      return std::nullopt;
    case CommandSwitch::Install:
      return install();
    case CommandSwitch::Uninstall:
      return uninstall();
    case CommandSwitch::Settings:
      return runSettingsCommand();
    case CommandSwitch::Unknown:
      break;
  }
  std::wstring given;
  for (const std::u16string& arg : args) {
    given += (given.empty() ? L"" : L" ") + std::wstring(arg.begin(), arg.end());
  }
  return say(L"无法识别的参数：" + given +
                 L"\n可用的参数：\n"
                 L"  /install\t注册计划任务“Orlaven”，任何用户登录时以最高权限启动本程序\n"
                 L"  /uninstall\t删除该计划任务\n"
                 L"  /settings\t打开设置窗口，保存后通知 Orlaven 服务重新读取\n"
                 L"不带参数时启动托盘程序。",
             MB_ICONWARNING, 1);
}

}  // namespace orlaven::ui
