#include "apps/classic/settings_command.h"

#include <windows.h>

#include "apps/shared/app.h"
#include "apps/shared/service_control.h"
#include "apps/shared/settings_dialog.h"
#include "apps/shared/startup.h"
#include "platform/win32/program_folder.h"
#include "win32ui/dialog.h"
#include "win32ui/texts.h"

namespace orlaven::ui {

int runSettingsCommand() {
  platform::enterProgramFolder();  // the dialog reads and writes "Orlaven.cfg" beside the program
  CDLGOption dialog;
  if (dialog.runModal(nullptr) != IDOK) return 1;
  if (!serviceRunning()) return 0;  // the service reads the file when it starts
  if (requestSettingsReload()) return 0;
  showMessage(nullptr, text::kServiceNotTold, MB_OK | MB_ICONWARNING);
  return 1;
}

}  // namespace orlaven::ui
