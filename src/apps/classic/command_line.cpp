#include "apps/classic/command_line.h"

#include <windows.h>
// after windows.h, which they need
#include <shellapi.h>
#include <taskschd.h>

#include <string>
#include <vector>

#include "apps/classic/installer.h"
#include "apps/classic/settings_command.h"
#include "apps/rules/command_switch.h"
#include "platform/console.h"
#include "platform/win32/handles.h"
#include "platform/win32/program_folder.h"
#include "win32ui/com_runtime.h"

namespace orlaven::ui {
namespace {

// "拒绝访问。(0x80070005)": the system's text for a failure, and its code.
std::wstring describe(HRESULT hr) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const platform::LocalMemory<wchar_t*> owned(text);
  std::wstring out = text != nullptr ? text : L"";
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
  HRESULT hr = com.createInstance(CLSID_TaskScheduler, IID_ITaskService, service.putVoid());
  if (FAILED(hr)) return hr;
  VARIANT none{};  // VT_EMPTY: this machine, the current user
  hr = service->Connect(none, none, none, none);
  if (FAILED(hr)) return hr;
  const Bstr root(com, L"\\");
  return service->GetFolder(root.get(), folder.put());
}

// Set by "/quiet": the result goes to standard output only.
bool quiet = false;

// The result on standard output (GBK, the system's code page 936; a console
// gets it as UTF-16), and in a message box only when someone can see it: never
// with /quiet, nor when the window station is invisible (a service, SYSTEM at
// startup, a deployment agent), where a box would wait for ever.
int say(const std::wstring& text, UINT icon, int exitCode) {
  platform::writeOutputLine(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()),
      platform::PipedText::Gbk);
  if (!quiet && service::desktopVisible()) {
    // No owner window: the tray program is not running.
    MessageBoxW(nullptr, text.c_str(), L"Orlaven", MB_OK | icon | MB_SETFOREGROUND);
  }
  return exitCode;
}

// The logon task that earlier versions registered; /install and /uninstall remove it.
constexpr wchar_t kTaskName[] = L"Orlaven";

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

// Removes the earlier versions' logon task, if there is one. COM is loaded
// for this alone. A line for the report, empty when there was no task.
std::wstring removeOldLogonTask() {
  const HRESULT hr = onRootFolder([](const ComRuntime& com, const ComPtr<ITaskFolder>& folder) {
    const Bstr name(com, kTaskName);
    return folder->DeleteTask(name.get(), 0);
  });
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
      hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
    return L"";
  if (FAILED(hr)) return L"注意：旧版的计划任务“Orlaven”未能删除：" + describe(hr) + L"\n";
  return L"已删除旧版的计划任务“Orlaven”。\n";
}

// The program's folder without a closing backslash: the installer adds
// "\\OrlavenService.exe" and the like to it.
std::wstring installFolder() {
  std::wstring folder = platform::programFolder();
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

// The earlier versions' logon task goes only once the service runs: a
// refused or undone install leaves it, as it leaves everything else.
int install(bool disableW32time) {
  const service::InstallResult result = service::installService(installFolder(), disableW32time);
  if (result.exitCode != 0) return say(result.report, MB_ICONERROR, result.exitCode);
  std::wstring old = removeOldLogonTask();
  if (!old.empty()) old.pop_back();  // its closing line break
  return say(result.report + (old.empty() ? L"" : L"\n" + old), MB_ICONINFORMATION,
             result.exitCode);
}

int uninstall() {
  const service::InstallResult result = service::uninstallService();
  const std::wstring old = removeOldLogonTask();
  return say(result.report + L"\n" + old, result.exitCode == 0 ? MB_ICONINFORMATION : MB_ICONERROR,
             result.exitCode);
}

std::vector<std::u16string> arguments() {
  int count = 0;
  const platform::LocalMemory<LPWSTR*> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::u16string> out;
  for (int i = 1; argv && i < count; ++i) {
    out.emplace_back(reinterpret_cast<const char16_t*>(argv.get()[i]));
  }
  return out;
}

}  // namespace

std::optional<int> runCommandLineSwitch() {
  const std::vector<std::u16string> all = arguments();
  const CommandLine line = parseCommandLine(all);
  quiet = line.quiet;
  switch (line.command) {
    case CommandSwitch::None:
      return std::nullopt;
    case CommandSwitch::Install:
      return install(line.disableW32time);
    case CommandSwitch::Uninstall:
      return uninstall();
    case CommandSwitch::Settings:
      return runSettingsCommand();
    case CommandSwitch::Unknown:
      break;
  }
  std::wstring given;
  for (const std::u16string& arg : all) {
    given += (given.empty() ? L"" : L" ") + std::wstring(arg.begin(), arg.end());
  }
  return say(L"无法识别的参数：" + given +
                 L"\n可用的参数：\n"
                 L"  /install\t安装并启动服务“Orlaven”，登记每个用户登录时启动 OrlavenPanel.exe\n"
                 L"  /install /disable-w32time\t同上，并停止、禁用 Windows 时间服务\n"
                 L"  /uninstall\t删除服务与登录启动（保留 Orlaven.cfg 与 Orlaven.log）\n"
                 L"  /quiet\t与 /install、/uninstall 同用：不显示消息框，结果只写到标准输出\n"
                 L"  /settings\t打开设置窗口，保存后通知 Orlaven 服务重新读取\n"
                 L"不带参数时启动托盘程序。",
             MB_ICONWARNING, 1);
}

}  // namespace orlaven::ui
