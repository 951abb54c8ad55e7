// What the main panel asks of the engine it shows. Two engines drive the same
// panel: the classic program's own (settings store, worker, scheduler and query
// thread in this process) and the service's, reached over the local channel by
// the session panel. The panel keeps the window side (labels, buttons, tray,
// tip, dialogs); the engine decides what the buttons do and what the panel shows.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "apps/rules/tray_status.h"
#include "sync/panel_surface.h"

namespace orlaven::ui {

// The panel as its engine sees it: the synchronisation side's surface plus the
// window and the tray's state. showTrayState and window are for the
// user-interface thread only.
class PanelView : public PanelSurface {
 public:
  // The tip and the icon from now on (the failure icon while the last cycle
  // failed or the engine is not running).
  virtual void showTrayState(const TrayState& state) = 0;
  // The panel's window: owner of the dialogs.
  virtual HWND window() const = 0;
  // Posts `message` to the panel's window while it exists, from any thread;
  // never waits. It comes back to the engine's handleMessage.
  virtual void post(UINT message, WPARAM wParam) const = 0;
  // Ends the panel as an accepted exit does, without asking for the
  // password: an upgrade or a removal of the program asked it to.
  virtual void endPanel() = 0;
};

class EngineLink {
 public:
  virtual ~EngineLink() = default;

  // The panel's initialisation, once its window exists and both labels show
  // their empty texts. False: the engine said why (or had nothing to say) and
  // the panel ends before it is ever shown.
  virtual bool start(PanelView& panel) = 0;

  // Before the panel's window goes: nothing writes to the panel after this.
  virtual void stop() = 0;

  // Every message of the panel's window is offered here first: the engine's
  // timers, the messages its threads post, power events. A value means handled.
  virtual std::optional<LRESULT> handleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

  // Button "手动校时" and tray item "立即同步" (command 32775).
  virtual void requestSync() = 0;
  // Button "查 询" (command 1021).
  virtual void queryServers() = 0;
  // Button "设 置" (command 1022), with the panel as the owner of what opens.
  virtual void editSettings() = 0;
  // Button "日 志" (command 3): the activity log in the text editor, not awaited.
  virtual void openLog() = 0;
  // The exit password (GBK) that "退出" asks for, as the settings hold it now.
  virtual std::string exitPassword() = 0;
};

}  // namespace orlaven::ui
