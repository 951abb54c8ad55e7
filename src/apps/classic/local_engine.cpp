#include "apps/classic/local_engine.h"

#include <algorithm>

#include "apps/shared/log_viewer.h"
#include "apps/shared/panel_ids.h"
#include "apps/shared/settings_dialog.h"
#include "apps/shared/startup.h"
#include "config/config_file.h"
#include "platform/clock.h"
#include "win32ui/dialog.h"
#include "win32ui/texts.h"

namespace orlaven::ui {

namespace {

constexpr UINT kTickPeriodMs = 1000;

void runSettingsDialog(HWND owner) {
  CDLGOption dialog;
  dialog.runModal(owner);
}

}  // namespace

LocalEngine::~LocalEngine() {
  stop();
}

bool LocalEngine::start(PanelView& panel) {
  panel_ = &panel;
  const HWND window = panel.window();
  if (!loadSettingsAtStart(window, engine_.store())) {
    return false;  // the configuration is held by another program: said so, ending
  }
  if (!enableTimePrivilege(token_)) {
    showMessage(window, text::kNoTimePrivilege, MB_OK | MB_ICONWARNING);
    return false;
  }
  engine_.start(panel, [&panel] { panel.post(kQueryFinishedMessage, 0); });
  SetTimer(window, kTickTimerId, kTickPeriodMs, nullptr);
  events_ = std::make_unique<SystemEvents>(window);
  engine_.startWorker();  // last: the timer and the panel exist before the worker runs
  return true;
}

void LocalEngine::stop() {
  events_.reset();  // no more notices for a window that goes
  // Never waits for the panel's messages: the worker and the query only post
  // to the panel.
  engine_.stop();
}

std::optional<LRESULT> LocalEngine::handleMessage(UINT message, WPARAM wParam, LPARAM) {
  if (panel_ == nullptr) return std::nullopt;
  // Resume notices, network changes (posted by SystemEvents) and clock changes.
  if (const std::optional<SyncTrigger> trigger = triggerOf(message, wParam)) {
    noteSyncTrigger(*trigger);
    return message == WM_POWERBROADCAST ? TRUE : 0;
  }
  switch (message) {
    case WM_TIMER:
      return onTimer(wParam);
    case kQueryFinishedMessage:
      onQueryFinished();
      return 0;
    case WM_POWERBROADCAST:
      return TRUE;  // every power event is granted
    case WM_ENDSESSION:
      // The session ends (logoff, shutdown): the process may be ended at any
      // moment after this returns, so the rate is handed back now, for good.
      // WM_QUERYENDSESSION is left to the default (the session may go on).
      if (wParam != FALSE) releaseClockRate(engine_.context());
      return 0;
    default:
      return std::nullopt;
  }
}

std::optional<LRESULT> LocalEngine::onTimer(WPARAM timerId) {
  if (timerId == kTriggerTimerId) {
    if (engine_.takeDueTrigger()) {
      KillTimer(panel_->window(), kTriggerTimerId);
      requestSync();
    } else if (const auto wait = engine_.untilTriggerDue()) {
      armTriggerTimer(*wait);  // woke early (timers are not exact)
    } else {
      KillTimer(panel_->window(), kTriggerTimerId);
    }
    return 0;
  }
  if (timerId != kTickTimerId) return std::nullopt;  // one of the panel's own
  engine_.tickSecond();
  return std::nullopt;  // the default handling as well
}

// A wake, a network change or someone else's clock change: one synchronisation,
// as "立即同步" does, once the burst the event belongs to has settled.
void LocalEngine::noteSyncTrigger(SyncTrigger trigger) {
  if (const auto wait = engine_.noteTrigger(trigger)) armTriggerTimer(*wait);
}

void LocalEngine::armTriggerTimer(std::chrono::milliseconds wait) {
  // USER_TIMER_MINIMUM (10 ms) at least; a pending arming is replaced.
  const auto ms = std::max<std::chrono::milliseconds::rep>(wait.count(), USER_TIMER_MINIMUM);
  SetTimer(panel_->window(), kTriggerTimerId, static_cast<UINT>(ms), nullptr);
}

void LocalEngine::requestSync() {
  engine_.requestSync();
}

// The two status queries run on a thread of their own: with silent servers
// they take seconds, and the panel goes on painting and answering meanwhile.
void LocalEngine::queryServers() {
  engine_.query();
}

void LocalEngine::onQueryFinished() {
  engine_.queryFinished();
}

void LocalEngine::editSettings() {
  const HWND owner = panel_->window();
  CDLGOption dialog;
  if (dialog.runModal(owner) != IDOK) return;
  loadSettings(engine_.store(), [owner] { runSettingsDialog(owner); });
  engine_.settingsReloaded();  // the worker reads the new interval
}

void LocalEngine::openLog() {
  // Notepad on "Orlaven.log" (or its UTF-8 copy), as the user; not awaited.
  openLogViewer(panel_->window(), engine_.log().path());
}

std::string LocalEngine::exitPassword() {
  return engine_.store().snapshot().exitPassword;
}

}  // namespace orlaven::ui
