// Orlaven.exe: the classic program with its own engine, and its switches.
#include <windows.h>

#include <optional>
#include <string>

#include "apps/classic/command_line.h"
#include "apps/classic/local_engine.h"
#include "apps/classic/package_actions.h"
#include "apps/shared/app.h"
#include "apps/shared/service_control.h"
#include "apps/shared/startup.h"
#include "platform/folder_path.h"
#include "platform/names.h"
#include "platform/win32/handles.h"
#include "platform/win32/program_folder.h"
#include "win32ui/launch_unelevated.h"

namespace orlaven::ui {
namespace {

// One engine per machine: while the service keeps the time, a start of the
// classic program opens this session's panel instead of a second engine. The
// panel runs with the user's own token, started through the desktop shell
// (this program is elevated). Where no shell answers (a kiosk or a custom
// shell) no panel is started: one started from here would be elevated, and
// its 日 志 would open an administrator's Notepad. The panel's logon entry
// starts it there.
bool openSessionPanelInstead() {
  if (!serviceRunning()) return false;
  if (sessionPanelRunning()) {
    showRunningSessionPanel();
    return true;
  }
  const std::wstring folder = platform::programFolder();
  const std::wstring panel = platform::fileIn(folder, names::kPanelProgram);
  launchUnelevated(panel, L"", folder);
  return true;
}

// Runs the classic program with its own engine; the exit code, 0 on every path.
int runApplication() {
  platform::enterProgramFolder();
  if (openSessionPanelInstead()) return 0;

  // A second instance leaves at once: no window, no dialog, no icon, no worker.
  platform::KernelHandle instanceMutex;  // held, never released, until the process ends
  if (!takeSingleInstance(instanceMutex)) return 0;

  // Restart after an update or a crash; the program ignores its command line.
  RegisterApplicationRestart(nullptr, 0);

  LocalEngine engine;
  runPanel(engine);
  return 0;
}

}  // namespace
}  // namespace orlaven::ui

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // "/install" and "/uninstall" manage the service and end; without an
  // argument the tray program runs.
  // The Windows Installer package's own steps (run as SYSTEM) come first.
  if (const std::optional<int> code = orlaven::service::runPackageAction(GetCommandLineW()))
    return *code;
  if (const std::optional<int> code = orlaven::ui::runCommandLineSwitch()) return *code;
  return orlaven::ui::runApplication();
}
