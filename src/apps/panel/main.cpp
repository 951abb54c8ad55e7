// OrlavenPanel.exe: the session panel. It runs with the user's own rights (its
// manifest asks for no elevation), one per session, and shows the service's
// panel, tray icon and tip; "退出" ends this panel only, never the service.
#include <windows.h>

#include "apps/panel/remote_engine.h"
#include "apps/shared/app.h"
#include "apps/shared/startup.h"
#include "platform/win32/handles.h"
#include "platform/win32/program_folder.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace orlaven::ui;
  // "Orlaven.cfg" (the exit password) and "Orlaven.log" lie beside the program.
  orlaven::platform::enterProgramFolder();
  orlaven::platform::KernelHandle instanceMutex;  // held until the process ends
  if (!takeSessionPanelInstance(instanceMutex)) {
    showRunningSessionPanel();  // this session has its panel: bring it up instead
    return 0;
  }
  RemoteEngine engine;
  runPanel(engine);
  return 0;
}
