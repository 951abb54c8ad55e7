#include "apps/classic/command_line.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <string>
#include <vector>

#include "apps/classic/command_report.h"
#include "apps/classic/installer.h"
#include "apps/classic/old_logon_task.h"
#include "apps/classic/settings_command.h"
#include "apps/rules/command_switch.h"
#include "platform/win32/handles.h"
#include "platform/win32/program_folder.h"
#include "platform/win32/wide_text.h"

namespace orlaven::ui {
namespace {

// The program's folder without a closing backslash, as the installer's report
// and the service's registration name it ("C:" for a program at a drive's root).
std::wstring installFolder() {
  std::wstring folder = platform::programFolder();
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

// The earlier versions' logon task goes only once the service runs: a
// refused or undone install leaves it, as it leaves everything else.
int install(bool disableW32time, bool quiet) {
  const service::InstallResult result = service::installService(installFolder(), disableW32time);
  if (result.exitCode != 0)
    return reportResult(result.report, MB_ICONERROR, result.exitCode, quiet);
  std::wstring old = removeOldLogonTask();
  if (!old.empty()) old.pop_back();  // its closing line break
  return reportResult(result.report + (old.empty() ? L"" : L"\n" + old), MB_ICONINFORMATION,
                      result.exitCode, quiet);
}

int uninstall(bool quiet) {
  const service::InstallResult result = service::uninstallService();
  const std::wstring old = removeOldLogonTask();
  return reportResult(result.report + L"\n" + old,
                      result.exitCode == 0 ? MB_ICONINFORMATION : MB_ICONERROR, result.exitCode,
                      quiet);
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
  switch (line.command) {
    case CommandSwitch::None:
      return std::nullopt;
    case CommandSwitch::Install:
      return install(line.disableW32time, line.quiet);
    case CommandSwitch::Uninstall:
      return uninstall(line.quiet);
    case CommandSwitch::Settings:
      return runSettingsCommand();
    case CommandSwitch::Unknown:
      break;
  }
  std::wstring given;
  for (const std::u16string& arg : all) {
    given += (given.empty() ? L"" : L" ") + platform::wideString(arg);
  }
  return reportResult(
      L"无法识别的参数：" + given +
          L"\n可用的参数：\n"
          L"  /install\t安装并启动服务“Orlaven”，登记每个用户登录时启动 OrlavenPanel.exe\n"
          L"  /install /disable-w32time\t同上，并停止、禁用 Windows 时间服务\n"
          L"  /uninstall\t删除服务与登录启动（保留 Orlaven.cfg 与 Orlaven.log）\n"
          L"  /quiet\t与 /install、/uninstall 同用：不显示消息框，结果只写到标准输出\n"
          L"  /settings\t打开设置窗口，保存后通知 Orlaven 服务重新读取\n"
          L"不带参数时启动托盘程序。",
      MB_ICONWARNING, 1, line.quiet);
}

}  // namespace orlaven::ui
