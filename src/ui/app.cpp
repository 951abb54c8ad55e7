#include "ui/app.h"

// after windows.h, which it needs
#include <shellapi.h>

#include <optional>

#include "platform/win32/program_folder.h"
#include "ui/dialog.h"
#include "ui/handles.h"
#include "ui/launch_unelevated.h"
#include "ui/local_engine.h"
#include "ui/logon_task.h"
#include "ui/main_panel.h"
#include "ui/resources/resource.h"
#include "ui/service_control.h"
#include "ui/startup.h"

namespace orlaven::ui {

namespace {

// COrlavenDlg: the hidden host. It carries the application icon and owns the
// panel, so the panel (an owned pop-up) gets no taskbar button. Never shown.
class COrlavenDlg final : public Dialog {
 public:
  COrlavenDlg() : Dialog(IDD_HOST) {
    bigIcon_.reset(loadIcon(SM_CXICON, SM_CYICON));
    smallIcon_.reset(loadIcon(SM_CXSMICON, SM_CYSMICON));
  }

 private:
  static HICON loadIcon(int widthMetric, int heightMetric) {
    return static_cast<HICON>(LoadImageW(programInstance(), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                         IMAGE_ICON, GetSystemMetrics(widthMetric),
                                         GetSystemMetrics(heightMetric), LR_DEFAULTCOLOR));
  }

  std::optional<LRESULT> handle(UINT message, WPARAM, LPARAM) override {
    if (message != WM_INITDIALOG) return std::nullopt;
    SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
    SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
    // No focus for a window never shown: placing it would activate the host.
    return FALSE;
  }

  IconHandle bigIcon_;
  IconHandle smallIcon_;
};

}  // namespace

void runPanel(EngineLink& engine) {
  COrlavenDlg host;
  host.createModeless(nullptr);
  MainDlg panel(engine);
  panel.runModal(host.hwnd());
  // The engine's threads may be writing to the panel: they end before it goes.
  engine.stop();
}

namespace {

// One engine per machine: while the service keeps the time, a start of the
// classic program opens this session's panel instead of a second engine. The
// panel runs with the user's own token: started through the desktop shell
// (this program is elevated), or directly where no shell can be asked.
bool openSessionPanelInstead() {
  if (!serviceRunning()) return false;
  if (sessionPanelRunning()) {
    showRunningSessionPanel();
    return true;
  }
  const std::wstring folder = platform::programFolder();
  const std::wstring panel = folder + (folder.ends_with(L'\\') ? L"" : L"\\") + L"OrlavenPanel.exe";
  if (launchUnelevated(panel, L"", folder)) return true;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpFile = panel.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
  return true;
}

}  // namespace

int runApplication() {
  platform::enterProgramFolder();
  if (openSessionPanelInstead()) return 0;

  // A second instance leaves at once: no window, no dialog, no icon, no worker.
  KernelHandle instanceMutex;  // held, never released, until the process ends
  if (!takeSingleInstance(instanceMutex)) return 0;

  // Restart after an update or a crash; the program ignores its command line.
  RegisterApplicationRestart(nullptr, 0);

  LocalEngine engine;
  runPanel(engine);
  return 0;
}

}  // namespace orlaven::ui
