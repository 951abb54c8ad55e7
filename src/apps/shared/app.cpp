#include "apps/shared/app.h"

// after windows.h, which it needs
#include <shellapi.h>

#include <optional>

#include "apps/shared/main_panel.h"
#include "apps/shared/service_control.h"
#include "apps/shared/startup.h"
#include "platform/win32/handles.h"
#include "platform/win32/program_folder.h"
#include "win32ui/dialog.h"
#include "win32ui/launch_unelevated.h"
#include "win32ui/resources/resource.h"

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

  platform::IconHandle bigIcon_;
  platform::IconHandle smallIcon_;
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

}  // namespace orlaven::ui
