// Orlaven.exe: the classic program with its own engine, and its switches.
#include <windows.h>

#include <optional>

#include "service/win32/package_actions.h"
#include "ui/app.h"
#include "ui/logon_task.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // "/install" and "/uninstall" manage the logon task and end; without an
  // argument the tray program runs.
  // The Windows Installer package's own steps (run as SYSTEM) come first.
  if (const std::optional<int> code = orlaven::service::runPackageAction(GetCommandLineW()))
    return *code;
  if (const std::optional<int> code = orlaven::ui::runCommandLineSwitch()) return *code;
  return orlaven::ui::runApplication();
}
