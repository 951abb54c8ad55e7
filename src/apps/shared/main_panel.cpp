#include "apps/shared/main_panel.h"

#include "apps/rules/tray_status.h"
#include "apps/shared/exit_dialog.h"
#include "apps/shared/panel_ids.h"
#include "apps/shared/startup.h"
#include "platform/time_service.h"
#include "win32ui/resources/resource.h"
#include "win32ui/texts.h"

namespace orlaven::ui {

// The synchronisation side names the labels by the ids of the template.
static_assert(static_cast<int>(PanelLine::Status) == IDC_STATUS_LINE);
static_assert(static_cast<int>(PanelLine::Sync) == IDC_SYNC_LINE);

namespace {

// After a display change the panel is placed again every second, ten times:
// a taskbar that moves with the screen settles when the shell gets to it, a
// few seconds later on a busy machine, and Wine announces no change of the
// work area that follows. Placing the panel where it already is moves nothing.
constexpr UINT kPlaceAgainDelayMs = 1000;
constexpr int kPlaceAgainTimes = 10;

// While the shell refuses the tray icon, the panel stays shown and the icon is
// asked for again this often (ms); the panel hides once the shell has it.
constexpr UINT kTrayRetryMs = 2000;

}  // namespace

MainDlg::MainDlg(EngineLink& engine) : Dialog(IDD_MAIN_PANEL), engine_(engine) {}

MainDlg::~MainDlg() {
  engine_.stop();
}

const HandlerTable<MainDlg>& MainDlg::handlers() {
  static constexpr HandlerTable<MainDlg>::Message messages[] = {
      {WM_INITDIALOG, &MainDlg::onInitDialog},
      {kTrayCallbackMessage, &MainDlg::onTrayNotify},
      {WM_TIMER, &MainDlg::onTimer},
      {kShowLinesMessage, &MainDlg::onShowLines},
      {kDockAtStartMessage, &MainDlg::onDockAtStart},
      {WM_DISPLAYCHANGE, &MainDlg::onDisplayChange},
      {WM_SETTINGCHANGE, &MainDlg::onSettingChange},
      {WM_WINDOWPOSCHANGING, &MainDlg::onWindowPosChanging},
      {WM_CLOSE, &MainDlg::onClose},  // Alt+F4 and the system menu's close
      {WM_NCDESTROY, &MainDlg::onNcDestroy},
      {kCycleEndedMessage, &MainDlg::onCycleEnded},
      {WM_DPICHANGED, &MainDlg::onDpiChanged},
  };
  static constexpr HandlerTable<MainDlg>::Command commands[] = {
      {IDC_SETTINGS, &MainDlg::onSettingsButton},
      {IDC_HIDE, &MainDlg::dockToTray},
      {ID_EXIT, &MainDlg::confirmExit},
      {IDC_QUERY, &MainDlg::queryServers},
      {ID_SYNC_NOW, &MainDlg::requestImmediateSync},
      {IDC_OPEN_LOG, &MainDlg::openLogViewer},
      {IDCANCEL, &MainDlg::confirmExit},  // the Escape key
  };
  static const HandlerTable<MainDlg> table{messages, commands};
  return table;
}

std::optional<LRESULT> MainDlg::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  // The shell restarted and forgot every icon (its DPI may have changed with
  // it): put ours back, at the size it now asks for, while docked.
  if (tray_ && message != 0 && message == tray_->taskbarCreatedMessage()) {
    tray_->reloadIcons();
    if (visibility_ == Visibility::Docked || visibility_ == Visibility::Docking) dockToTray();
    return 0;
  }
  // A second start of the session panel asks this one to show itself.
  if (tray_ && message == showPanelMessage_ && message != 0) {
    if (visibility_ != Visibility::Shown && IsWindowEnabled(hwnd())) restoreFromTray();
    SetForegroundWindow(hwnd());
    return 0;
  }
  // The engine's timers and posted messages; everything else is the panel's.
  // Before the initialisation the engine has not started and takes nothing.
  if (tray_) {
    if (const std::optional<LRESULT> handled = engine_.handleMessage(message, wParam, lParam)) {
      return handled;
    }
  }
  return handlers().dispatch(*this, message, wParam, lParam);
}

std::optional<LRESULT> MainDlg::onInitDialog(WPARAM, LPARAM) {
  {
    std::lock_guard lock(linesMutex_);
    postTarget_ = hwnd();
  }
  tray_ = std::make_unique<TrayIcon>(hwnd());
  showPanelMessage_ = sessionPanelShowMessage();
  // Both lines start empty, so the template's "Static" is never seen.
  showLabel(PanelLine::Sync);
  showLabel(PanelLine::Status);

  placePanel(hwnd());
  if (!engine_.start(*this)) {
    // Ending here, before the modal loop first shows the panel, leaves nothing
    // on the screen and nothing in the tray.
    end(IDCANCEL);
  }
  // FALSE: the system places no focus now. Setting it would also activate the
  // panel, which starts docked and unseen, taking the keyboard from whatever
  // the user is doing at logon (and under Wine, starting COM for the input
  // method: a megabyte held for nothing). The panel takes the focus when it is
  // first shown (restoreFromTray).
  return FALSE;
}

// ------------------------------------------------------------------ tray --

std::optional<LRESULT> MainDlg::onWindowPosChanging(WPARAM, LPARAM windowPos) {
  auto* pos = reinterpret_cast<WINDOWPOS*>(windowPos);
  // The dialog manager shows the panel once, when its modal loop first finds
  // the queue empty. The program starts docked instead: that first show is
  // dropped here, whatever order of paints the system would have produced.
  if (visibility_ == Visibility::NotYetShown && (pos->flags & SWP_SHOWWINDOW) != 0) {
    pos->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
    pos->flags |= SWP_NOACTIVATE;  // nor take the focus from whatever the user is doing
    visibility_ = Visibility::Docking;
    PostMessageW(hwnd(), kDockAtStartMessage, 0, 0);
  }
  return std::nullopt;
}

std::optional<LRESULT> MainDlg::onDockAtStart(WPARAM, LPARAM) {
  if (visibility_ == Visibility::Docking) dockToTray();
  return 0;
}

// The panel hides only once the shell holds the icon, so the program is never
// without both. A refusal (the shell is busy at logon, or not running yet)
// leaves the panel shown and asks again on a timer, and at TaskbarCreated.
void MainDlg::dockToTray() {
  if (tray_->add()) {
    KillTimer(hwnd(), kTrayRetryTimerId);
    visibility_ = Visibility::Docked;
    ShowWindow(hwnd(), SW_HIDE);
    return;
  }
  if (visibility_ != Visibility::Docking || !IsWindowVisible(hwnd())) {
    visibility_ = Visibility::Docking;
    placePanel(hwnd());
    // Not activated: at logon the user is doing something else.
    ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  SetTimer(hwnd(), kTrayRetryTimerId, kTrayRetryMs, nullptr);  // replaces a running one
}

void MainDlg::restoreFromTray() {
  visibility_ = Visibility::Shown;
  // The screen or the taskbar may have changed while the panel was docked.
  placePanel(hwnd());
  ShowWindow(hwnd(), SW_SHOWNORMAL);
  SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  tray_->remove();
  keepFocusOnAnEnabledControl();
}

// The dialog or message box that the panel has open, if any: while it is up the
// panel is disabled and takes no input.
HWND MainDlg::openDialog() const {
  if (IsWindowEnabled(hwnd())) return nullptr;
  HWND popup = GetLastActivePopup(hwnd());
  if (popup == nullptr || popup == hwnd()) popup = GetWindow(hwnd(), GW_ENABLEDPOPUP);
  return popup == hwnd() ? nullptr : popup;
}

std::optional<LRESULT> MainDlg::onTrayNotify(WPARAM iconId, LPARAM mouseMessage) {
  if (iconId != kTrayIconId) return 0;
  const WORD mouse = LOWORD(mouseMessage);
  if (mouse != WM_LBUTTONDOWN && mouse != WM_RBUTTONDOWN) {
    return 0;  // releases, double clicks, other buttons, moves: nothing
  }
  if (const HWND dialog = openDialog()) {
    // Activating the disabled panel (for the menu) would leave the keyboard
    // with a window that ignores it; the open dialog is what wants the user.
    if (mouse == WM_LBUTTONDOWN) restoreFromTray();
    SetForegroundWindow(dialog);
    return 0;
  }
  if (mouse == WM_LBUTTONDOWN) {
    restoreFromTray();
  } else {
    tray_->showMenu();
  }
  return 0;
}

// ------------------------------------------------------------- placement --

// The panel keeps to the work area's bottom-right corner when the screen's
// resolution or the taskbar changes.
std::optional<LRESULT> MainDlg::onWorkAreaChanged(WPARAM, LPARAM) {
  if (IsWindowVisible(hwnd())) placePanel(hwnd());
  return std::nullopt;
}

// A new resolution or scaling: the notification area's icon size may differ.
std::optional<LRESULT> MainDlg::onDisplayChange(WPARAM, LPARAM) {
  tray_->reloadIcons();
  onWorkAreaChanged(0, 0);
  placeAgainLeft_ = kPlaceAgainTimes;
  SetTimer(hwnd(), kPlaceAgainTimerId, kPlaceAgainDelayMs, nullptr);
  return std::nullopt;
}

std::optional<LRESULT> MainDlg::onSettingChange(WPARAM action, LPARAM) {
  if (action == SPI_SETWORKAREA) onWorkAreaChanged(0, 0);
  return std::nullopt;
}

// Sent to per-monitor aware windows only (this program is system aware, so
// Windows rescales it instead); handled all the same: the icons follow the DPI.
std::optional<LRESULT> MainDlg::onDpiChanged(WPARAM, LPARAM) {
  tray_->reloadIcons();
  return std::nullopt;
}

// ---------------------------------------------------------------- labels --

// Any thread: the window's handle is read under the lock, and is gone after
// WM_NCDESTROY.
void MainDlg::post(UINT message, WPARAM wParam) const {
  std::lock_guard lock(linesMutex_);
  if (postTarget_ != nullptr) PostMessageW(postTarget_, message, wParam, 0);
}

void MainDlg::publish(PanelLine line, const std::string& text) {
  std::lock_guard lock(linesMutex_);
  (line == PanelLine::Status ? statusLine_ : syncLine_) = text;
  if (postTarget_ != nullptr) {
    PostMessageW(postTarget_, kShowLinesMessage, static_cast<WPARAM>(line), 0);
  }
}

void MainDlg::publishAndRefresh(PanelLine line, const std::string& text) {
  std::lock_guard lock(linesMutex_);
  (line == PanelLine::Status ? statusLine_ : syncLine_) = text;
  if (postTarget_ != nullptr) PostMessageW(postTarget_, kShowLinesMessage, kBothLabels, 0);
}

std::string MainDlg::text(PanelLine line) const {
  std::lock_guard lock(linesMutex_);
  return line == PanelLine::Status ? statusLine_ : syncLine_;
}

void MainDlg::showLabel(PanelLine line) {
  setItemGbk(hwnd(), static_cast<int>(line), text(line));
}

std::optional<LRESULT> MainDlg::onShowLines(WPARAM labelId, LPARAM) {
  if (labelId == kBothLabels) {
    showLabel(PanelLine::Sync);
    showLabel(PanelLine::Status);
  } else if (labelId == static_cast<WPARAM>(PanelLine::Status) ||
             labelId == static_cast<WPARAM>(PanelLine::Sync)) {
    showLabel(static_cast<PanelLine>(labelId));
  }
  return 0;
}

void MainDlg::setSyncButtonsEnabled(bool enabled) {
  const HWND syncNow = item(ID_SYNC_NOW);
  const HWND query = item(IDC_QUERY);
  const HWND log = item(IDC_OPEN_LOG);
  if (!enabled) {
    // A disabled window keeps the focus but takes no keys, and the dialog
    // manager then sees none either (Escape, Tab, Enter): move the focus first.
    const HWND focus = GetFocus();
    if (focus == syncNow || focus == query) {
      focusBeforeDisable_ = GetDlgCtrlID(focus);
      SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(log), TRUE);
    }
  }
  EnableWindow(syncNow, enabled ? TRUE : FALSE);
  EnableWindow(query, enabled ? TRUE : FALSE);
  if (enabled && focusBeforeDisable_ != 0) {
    const int id = focusBeforeDisable_;
    focusBeforeDisable_ = 0;
    // Given back only if it still sits where it was moved to.
    if (GetFocus() == log)
      SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(id)), TRUE);
  }
}

void MainDlg::keepFocusOnAnEnabledControl() {
  const HWND focus = GetFocus();
  if (focus != nullptr && focus != hwnd() && IsChild(hwnd(), focus) && IsWindowEnabled(focus))
    return;
  // The focus the dialog manager restored is gone or disabled: the first
  // control in tab order that takes it.
  if (const HWND first = GetNextDlgTabItem(hwnd(), nullptr, FALSE))
    SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
}

void MainDlg::cycleEnded(const CycleOutcome& outcome) {
  // Asked on the worker, outside the lock (a query of the service manager):
  // the tip warns while the Windows Time service synchronises as well.
  const bool other = platform::otherTimeServiceSyncing();
  std::lock_guard lock(linesMutex_);
  lastCycle_ = outcome;
  otherTimeServiceSyncing_ = other;
  if (postTarget_ != nullptr) PostMessageW(postTarget_, kCycleEndedMessage, 0, 0);
}

std::optional<LRESULT> MainDlg::onCycleEnded(WPARAM, LPARAM) {
  std::optional<CycleOutcome> last;
  bool other = false;
  {
    std::lock_guard lock(linesMutex_);
    last = lastCycle_;
    other = otherTimeServiceSyncing_;
  }
  if (last) {
    trayState_.lastCycle = last;
    trayState_.otherTimeServiceSyncing = other;
    applyTrayState();
  }
  return 0;
}

void MainDlg::showTrayState(const TrayState& state) {
  trayState_ = state;
  applyTrayState();
}

void MainDlg::applyTrayState() {
  tray_->showStatus(trayTip(trayState_), trayShowsFailure(trayState_));
}

// -------------------------------------------------------------- commands --

std::optional<LRESULT> MainDlg::onTimer(WPARAM timerId, LPARAM) {
  if (timerId == kPlaceAgainTimerId) {
    if (--placeAgainLeft_ <= 0) KillTimer(hwnd(), kPlaceAgainTimerId);
    onWorkAreaChanged(0, 0);
    return 0;
  }
  if (timerId == kTrayRetryTimerId) {
    KillTimer(hwnd(), kTrayRetryTimerId);
    if (visibility_ == Visibility::Docking) dockToTray();
    return 0;
  }
  return std::nullopt;
}

void MainDlg::requestImmediateSync() {
  engine_.requestSync();
}

void MainDlg::queryServers() {
  engine_.queryServers();
}

void MainDlg::onSettingsButton() {
  engine_.editSettings();
}

void MainDlg::openLogViewer() {
  engine_.openLog();
}

void MainDlg::confirmExit() {
  // A tray "退出" while the exit dialog is already up does not open a second one.
  if (exitDialogOpen_) return;
  exitDialogOpen_ = true;
  const bool confirmed = exitPasswordConfirmed(hwnd(), engine_.exitPassword());
  exitDialogOpen_ = false;
  if (!confirmed) return;
  endPanel();
}

void MainDlg::endPanel() {
  KillTimer(hwnd(), kTrayRetryTimerId);
  tray_->remove();
  end(IDOK);
}

std::optional<LRESULT> MainDlg::onClose(WPARAM, LPARAM) {
  confirmExit();
  return 0;  // the panel never closes by itself
}

std::optional<LRESULT> MainDlg::onNcDestroy(WPARAM, LPARAM) {
  std::lock_guard lock(linesMutex_);
  postTarget_ = nullptr;  // the worker's later lines go nowhere
  return std::nullopt;
}

}  // namespace orlaven::ui
