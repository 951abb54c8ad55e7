// MainDlg (dialog 132): the small top-most panel with the status line (label
// 1023), the synchronisation line (label 1004) and five buttons. It is what the
// synchronisation side writes to, and it routes buttons, tray events and tray
// menu commands to its engine (EngineLink). Run modally for the program's life.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "apps/shared/engine_link.h"
#include "apps/shared/tray.h"
#include "platform/win32/handles.h"
#include "win32ui/dialog.h"

namespace orlaven::ui {

class MainDlg final : public Dialog, public PanelView {
 public:
  // `engine` outlives the panel; the panel starts it in its initialisation.
  explicit MainDlg(EngineLink& engine);
  ~MainDlg() override;  // stops the engine first: it writes to this panel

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

  // PanelView.
  void showTrayState(const TrayState& state) override;
  HWND window() const override { return hwnd(); }
  void post(UINT message, WPARAM wParam) const override;
  void endPanel() override;

 private:
  // Docking: the panel wants the tray but the shell has refused the icon so
  // far; the panel stays shown meanwhile and the add is retried.
  enum class Visibility { NotYetShown, Docking, Docked, Shown };

  std::optional<LRESULT> handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  static const HandlerTable<MainDlg>& handlers();

  // Messages.
  std::optional<LRESULT> onInitDialog(WPARAM, LPARAM);
  std::optional<LRESULT> onTrayNotify(WPARAM iconId, LPARAM mouseMessage);
  std::optional<LRESULT> onTimer(WPARAM timerId, LPARAM);
  std::optional<LRESULT> onShowLines(WPARAM labelId, LPARAM);
  std::optional<LRESULT> onWorkAreaChanged(WPARAM, LPARAM);
  std::optional<LRESULT> onDisplayChange(WPARAM, LPARAM);
  std::optional<LRESULT> onSettingChange(WPARAM action, LPARAM);
  std::optional<LRESULT> onWindowPosChanging(WPARAM, LPARAM windowPos);
  std::optional<LRESULT> onDockAtStart(WPARAM, LPARAM);
  std::optional<LRESULT> onClose(WPARAM, LPARAM);
  std::optional<LRESULT> onNcDestroy(WPARAM, LPARAM);
  std::optional<LRESULT> onCycleEnded(WPARAM, LPARAM);
  std::optional<LRESULT> onDpiChanged(WPARAM, LPARAM);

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
  void applyTrayState();

  EngineLink& engine_;
  std::unique_ptr<TrayIcon> tray_;  // from the panel's initialisation on
  Visibility visibility_ = Visibility::NotYetShown;
  bool exitDialogOpen_ = false;
  int placeAgainLeft_ = 0;      // placements still due after a display change
  int focusBeforeDisable_ = 0;  // the button that had the focus when disabled
  TrayState trayState_;         // user-interface thread
  UINT showPanelMessage_ = 0;   // sessionPanelShowMessage(), from the initialisation on

  mutable std::mutex linesMutex_;          // guards the two texts and postTarget_
  std::string statusLine_;                 // GBK, label 1023
  std::string syncLine_;                   // GBK, label 1004
  HWND postTarget_ = nullptr;              // the window while it exists
  std::optional<CycleOutcome> lastCycle_;  // from the worker, for the tray's tip and icon
  bool otherTimeServiceSyncing_ = false;   // from the worker at each cycle's end
};

}  // namespace orlaven::ui
