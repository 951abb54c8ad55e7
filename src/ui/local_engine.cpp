#include "ui/local_engine.h"

#include <algorithm>

#include "config/config_file.h"
#include "platform/clock.h"
#include "ui/dialog.h"
#include "ui/log_viewer.h"
#include "ui/settings_dialog.h"
#include "ui/startup.h"
#include "ui/texts.h"

namespace orlaven::ui {

namespace {

// Posted by the query's thread when the query button's query has ended.
constexpr UINT kQueryFinishedMessage = kFirstEngineMessage;

constexpr UINT kTickPeriodMs = 1000;

// Timer 1 is the scheduler's tick. One-shot: a wake, network or clock change
// has settled and asks for a synchronisation; re-armed by every event.
constexpr UINT_PTR kTriggerTimerId = 2;

void runSettingsDialog(HWND owner) {
  CDLGOption dialog;
  dialog.runModal(owner);
}

}  // namespace

Core::Core() : clock(platform::systemClock(), triggers), context(store, clock, log) {}

LocalEngine::~LocalEngine() {
  stop();
}

bool LocalEngine::start(PanelView& panel) {
  panel_ = &panel;
  const HWND window = panel.window();
  if (!loadSettingsAtStart(window, core_.store)) {
    return false;  // the configuration is held by another program: said so, ending
  }
  if (!enableTimePrivilege(token_)) {
    showMessage(window, text::kNoTimePrivilege, MB_OK | MB_ICONWARNING);
    return false;
  }
  query_ = std::make_unique<QueryThread>(core_.context, panel,
                                         [&panel] { panel.post(kQueryFinishedMessage, 0); });
  worker_ = std::make_unique<SyncWorker>(core_.scheduler, core_.context, panel);
  SetTimer(window, kTickTimerId, kTickPeriodMs, nullptr);
  events_ = std::make_unique<SystemEvents>(window);
  worker_->start();  // last: the timer and the panel exist before the worker runs
  return true;
}

void LocalEngine::stop() {
  events_.reset();  // no more notices for a window that goes
  if (worker_) worker_->stop();
  // Never waits for the panel's messages: the query only posts to the panel.
  if (query_) query_->join();
  // No correction of the clock's rate outlives the program.
  releaseClockRate(core_.context);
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
      if (wParam != FALSE) releaseClockRate(core_.context);
      return 0;
    default:
      return std::nullopt;
  }
}

std::optional<LRESULT> LocalEngine::onTimer(WPARAM timerId) {
  if (timerId == kTriggerTimerId) {
    if (core_.triggers.takeDue()) {
      KillTimer(panel_->window(), kTriggerTimerId);
      requestSync();
    } else if (const auto wait = core_.triggers.untilDue()) {
      armTriggerTimer(*wait);  // woke early (timers are not exact)
    } else {
      KillTimer(panel_->window(), kTriggerTimerId);
    }
    return 0;
  }
  if (timerId != kTickTimerId) return std::nullopt;  // one of the panel's own
  core_.scheduler.tickSecond(static_cast<unsigned>(timerId), *panel_);
  return std::nullopt;  // the default handling as well
}

// A wake, a network change or someone else's clock change: one synchronisation,
// as "立即同步" does, once the burst the event belongs to has settled.
void LocalEngine::noteSyncTrigger(SyncTrigger trigger) {
  if (const auto wait = core_.triggers.note(trigger)) armTriggerTimer(*wait);
}

void LocalEngine::armTriggerTimer(std::chrono::milliseconds wait) {
  // USER_TIMER_MINIMUM (10 ms) at least; a pending arming is replaced.
  const auto ms = std::max<std::chrono::milliseconds::rep>(wait.count(), USER_TIMER_MINIMUM);
  SetTimer(panel_->window(), kTriggerTimerId, static_cast<UINT>(ms), nullptr);
}

void LocalEngine::requestSync() {
  core_.scheduler.requestImmediateSync(*panel_, core_.store);
}

// The two status queries run on a thread of their own: with silent servers
// they take seconds, and the panel goes on painting and answering meanwhile.
void LocalEngine::queryServers() {
  if (!core_.scheduler.beginQuery(*panel_)) return;  // one runs already
  if (!query_->start()) core_.scheduler.endQuery(*panel_);
}

void LocalEngine::onQueryFinished() {
  query_->join();  // it has ended; only its thread is left to reap
  core_.scheduler.endQuery(*panel_);
}

void LocalEngine::editSettings() {
  const HWND owner = panel_->window();
  CDLGOption dialog;
  if (dialog.runModal(owner) != IDOK) return;
  loadSettings(core_.store, [owner] { runSettingsDialog(owner); });
  core_.scheduler.settingsReloaded();  // the worker reads the new interval
}

void LocalEngine::openLog() {
  // Notepad on "Orlaven.log" (or its UTF-8 copy), as the user; not awaited.
  openLogViewer(panel_->window(), core_.log.path());
}

std::string LocalEngine::exitPassword() {
  return core_.store.snapshot().exitPassword;
}

}  // namespace orlaven::ui
