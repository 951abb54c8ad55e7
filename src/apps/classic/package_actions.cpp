#include "apps/classic/package_actions.h"

#include <windows.h>

#include "apps/classic/installer.h"
#include "apps/classic/session_panels.h"
#include "config/config_file.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/win32/handles.h"
#include "platform/win32/program_folder.h"
#include "platform/win32/wide_text.h"
#include "service/package_properties.h"
#include "service/service_config.h"

namespace orlaven::service {

namespace {

// Standard output only: no one sees a message box from the installer's
// session-0 process.
int report(const std::wstring& text, int exitCode) {
  if (!text.empty())
    platform::writeOutputLine(platform::utf16String(text), platform::PipedText::Utf8);
  return exitCode;
}

std::wstring folderWithoutSlash() {
  std::wstring folder = platform::programFolder();
  if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  return folder;
}

// What the package's ServiceInstall row cannot carry: the Chinese name and
// description (its texts are ASCII) and the image path in quotes, exactly as
// /install registers them. The installer writes the path as it is (Wine
// leaves it unquoted), and an unquoted path with spaces lets the manager try
// C:\Program.exe first.
bool completeServiceRegistration(const std::wstring& folder) {
  const ServiceConfig c;
  const platform::ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  const platform::ServiceHandle service(
      OpenServiceW(manager.get(), platform::wideString(c.name).c_str(), SERVICE_CHANGE_CONFIG));
  if (!service) return false;
  const std::wstring image = platform::wideString(quotedImagePath(platform::utf16String(folder)));
  std::wstring description = platform::wideString(c.description);
  SERVICE_DESCRIPTIONW desc{description.data()};
  return ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                              SERVICE_NO_CHANGE, image.c_str(), nullptr, nullptr, nullptr, nullptr,
                              nullptr, platform::wideString(c.displayName).c_str()) &&
         ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &desc);
}

int configure(std::u16string_view fields) {
  const std::optional<PackageProperties> given = splitPackageProperties(fields);
  if (!given) return report(L"/package-configure：参数格式不对。", 1);
  if (!platform::enterProgramFolder()) return report(L"无法进入程序文件夹。", 1);
  std::wstring said;
  if (given->anyGiven()) {
    // An upgrade keeps what the properties do not name.
    Settings base;
    if (readConfigFile(base) != ConfigReadStatus::Ok) base = defaultSettings();
    std::u16string error;
    const std::optional<Settings> settings = applyPackageProperties(base, *given, error);
    if (!settings) return report(std::wstring(error.begin(), error.end()), 2);
    if (!writeConfigFile(*settings)) return report(L"无法写入 Orlaven.cfg。", 1);
    said = L"已写入 Orlaven.cfg。\n";
  } else {
    said = L"未给出属性：Orlaven.cfg 保持不变。\n";
  }
  if (!grantLogAccess(folderWithoutSlash()))
    return report(said + L"无法设置 Orlaven.log 的访问权限。", 1);
  if (!completeServiceRegistration(folderWithoutSlash()))
    return report(said + L"无法设置服务“Orlaven”的名称、描述与程序路径。", 1);
  return report(said + L"Orlaven.log 可由服务写入；服务“Orlaven”的登记已完成。", 0);
}

}  // namespace

std::optional<int> runPackageAction(const std::wstring& commandLine) {
  const std::u16string line(commandLine.begin(), commandLine.end());
  if (const auto fields = textAfterSwitch(line, u"/package-configure")) return configure(*fields);
  if (const auto rest = textAfterSwitch(line, u"/package-end-panels")) {
    // "keep", or the upgrading product's code: an upgrade goes on after this.
    return report(endPanels(folderWithoutSlash(), !rest->empty()), 0);
  }
  if (textAfterSwitch(line, u"/package-start-panels")) {
    return report(startPanels(folderWithoutSlash()), 0);
  }
  return std::nullopt;
}

}  // namespace orlaven::service
