// The classic program's engine, in this process: the portable engine (its
// settings store, activity log, worker, scheduler and query thread), driven
// from the panel's window. The window's timer 1 is the engine's second; a
// wake, a network change or someone else's clock change asks for one
// synchronisation once its burst has settled (timer 2 waits for that); the
// settings dialog reloads the store on OK.
#pragma once

#include <chrono>
#include <memory>

#include "apps/shared/engine_link.h"
#include "apps/shared/system_events.h"
#include "engine/engine.h"
#include "platform/win32/handles.h"
#include "sync/sync_triggers.h"

namespace orlaven::ui {

class LocalEngine final : public EngineLink {
 public:
  LocalEngine() = default;
  ~LocalEngine() override;  // stop()
  LocalEngine(const LocalEngine&) = delete;
  LocalEngine& operator=(const LocalEngine&) = delete;

  // Loads the settings (the first run's dialog included), enables the right to
  // set the clock (said in a message box when it is not held), starts timer 1
  // and, last, the worker.
  bool start(PanelView& panel) override;
  // Engine::stop: a cycle or query in a reply wait ends at once, the worker
  // and the query are waited for.
  void stop() override;
  std::optional<LRESULT> handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  void requestSync() override;
  void queryServers() override;
  void editSettings() override;
  void openLog() override;
  std::string exitPassword() override;

 private:
  std::optional<LRESULT> onTimer(WPARAM timerId);
  void onQueryFinished();
  void noteSyncTrigger(SyncTrigger trigger);
  void armTriggerTimer(std::chrono::milliseconds wait);

  Engine engine_;                 // "Orlaven.cfg" and "Orlaven.log" of the current directory
  PanelView* panel_ = nullptr;    // from start() on
  platform::KernelHandle token_;  // the process token, kept open for the program's life
  std::unique_ptr<SystemEvents> events_;  // from start() to stop()
};

}  // namespace orlaven::ui
