// MainDlg (dialog 132): the small top-most panel with the status line (label
// 1023), the synchronisation line (label 1004) and five buttons. It is what the
// synchronisation side writes to, and it routes buttons, tray events and tray
// menu commands to the rest of the program. Run modally for the program's life.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sync/panel_surface.h"
#include "sync/query_thread.h"
#include "sync/scheduler.h"
#include "ui/dialog.h"
#include "ui/handles.h"
#include "ui/tray.h"

namespace orlaven::ui {

struct Core;

class MainDlg final : public Dialog, public PanelSurface {
 public:
  explicit MainDlg(Core& core);
  ~MainDlg() override;  // stops the worker first: it writes to this panel

  // Stops the synchronisation worker and waits for a running cycle, and for a
  // running status query, to end.
  void stopWorker();

  // PanelSurface, callable from any thread: stores the text and posts the
  // label update to the panel's window.
  void publish(PanelLine line, const std::string& text) override;
  void publishAndRefresh(PanelLine line, const std::string& text) override;
  std::string text(PanelLine line) const override;
  // User-interface thread only. A disabled button gives the focus to "日 志"
  // and gets it back when enabled, so the keyboard keeps working on the panel.
  void setSyncButtonsEnabled(bool enabled) override;
  // Worker thread: keeps the outcome for the tray and posts it on.
  void cycleEnded(const CycleOutcome& outcome) override;

 private:
  enum class Visibility { NotYetShown, Docked, Shown };

  std::optional<LRESULT> handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  static const HandlerTable<MainDlg>& handlers();

  // Messages.
  std::optional<LRESULT> onInitDialog(WPARAM, LPARAM);
  std::optional<LRESULT> onTrayNotify(WPARAM iconId, LPARAM mouseMessage);
  std::optional<LRESULT> onTimer(WPARAM timerId, LPARAM);
  std::optional<LRESULT> onShowLines(WPARAM labelId, LPARAM);
  std::optional<LRESULT> onQueryFinished(WPARAM, LPARAM);
  std::optional<LRESULT> onWorkAreaChanged(WPARAM, LPARAM);
  std::optional<LRESULT> onDisplayChange(WPARAM, LPARAM);
  std::optional<LRESULT> onSettingChange(WPARAM action, LPARAM);
  std::optional<LRESULT> onWindowPosChanging(WPARAM, LPARAM windowPos);
  std::optional<LRESULT> onDockAtStart(WPARAM, LPARAM);
  std::optional<LRESULT> onClose(WPARAM, LPARAM);
  std::optional<LRESULT> onNcDestroy(WPARAM, LPARAM);
  std::optional<LRESULT> onCycleEnded(WPARAM, LPARAM);
  std::optional<LRESULT> onPowerBroadcast(WPARAM powerEvent, LPARAM);

  // Commands.
  void onSettingsButton();
  void dockToTray();
  void confirmExit();
  void queryServers();
  void requestImmediateSync();
  void openLogViewer();

  void restoreFromTray();
  HWND openDialog() const;
  void keepFocusOnAnEnabledControl();
  void showLabel(PanelLine line);
  void post(UINT message, WPARAM wParam) const;

  Core& core_;
  std::unique_ptr<TrayIcon> tray_;  // from the panel's initialisation on
  Visibility visibility_ = Visibility::NotYetShown;
  bool exitDialogOpen_ = false;
  int focusBeforeDisable_ = 0;  // the button that had the focus when disabled
  KernelHandle token_;          // the process token, kept open for the program's life

  mutable std::mutex linesMutex_;          // guards the two texts and postTarget_
  std::string statusLine_;                 // GBK, label 1023
  std::string syncLine_;                   // GBK, label 1004
  HWND postTarget_ = nullptr;              // the window while it exists
  std::optional<CycleOutcome> lastCycle_;  // for the tray's tip and icon

  SyncWorker worker_;  // stopped before anything above goes
  QueryThread query_;  // last: joined before anything above goes
};

}  // namespace orlaven::ui
