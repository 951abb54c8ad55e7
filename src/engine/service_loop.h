// The service's loop: the thread that plays the classic program's
// user-interface thread for the engine. It counts the seconds, takes the
// panels' requests and the system's triggers, and never waits on the network
// or on a panel. Without a readable configuration nothing is synchronised (the
// defaults name a server that is not this site's): the loop looks for one
// every kConfigLookTicks seconds and at each reload request, and starts the
// worker once one is read.
//
// The loop's steps (begin, turn) are public so that a test drives them on its
// own thread with a time of its own; start() runs them on a thread of the
// loop's, sleeping on a WakeSignal between turns.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "config/settings.h"
#include "engine/engine.h"
#include "sync/panel_surface.h"
#include "sync/sync_triggers.h"
#include "sync/wake_signal.h"

namespace orlaven {

class ServiceLoop {
 public:
  // The configuration as read now; nothing when there is none to be had (the
  // file missing, held or damaged). By default "Orlaven.cfg" of the current
  // directory.
  using ConfigReader = std::function<std::optional<Settings>()>;
  // Monotonic milliseconds, any epoch: the engine's coalescer must use the
  // same source (by default both use steady_clock's).
  using TimeSource = TriggerCoalescer::TimeSource;

  static constexpr std::chrono::milliseconds kTick{1000};  // the scheduler's second
  static constexpr unsigned kConfigLookTicks = 5;  // seconds between looks for a configuration

  // `engine` is not started yet; the loop starts it over `panel`.
  ServiceLoop(Engine& engine, PanelSurface& panel, ConfigReader readConfig = {},
              TimeSource now = {});
  ~ServiceLoop();  // stop()
  ServiceLoop(const ServiceLoop&) = delete;
  ServiceLoop& operator=(const ServiceLoop&) = delete;

  // Any thread; never wait. Requests of one kind that the loop has not yet
  // taken are one request. Sync and query are dropped while no configuration
  // was read.
  void requestSync() { ask(kSync); }
  void requestQuery() { ask(kQuery); }
  void requestReload() { ask(kReload); }
  void noteTrigger(SyncTrigger trigger);

  // Runs begin() and then turn() after turn on a thread of its own; `first`
  // runs on that thread before begin's look for a configuration. False when
  // no thread could be had.
  bool start(std::function<void()> first = {});
  // Ends the loop's thread (it never waits on the network: at once), then
  // stops the engine (Engine::stop: reply waits cut short). Idempotent.
  void stop();

  // The loop's first step: starts the engine over the panel and looks for a
  // configuration; the first second is counted kTick after it.
  void begin();
  // One turn at now(): reaps an ended query, takes the requests, asks for the
  // sync of a settled burst of triggers, and counts the second when it is due
  // (or, without a configuration, looks for one every kConfigLookTicks of
  // them). After a sleep of the machine the count goes on from now: missed
  // seconds are not made up. Returns how long the loop may sleep until its
  // next turn (a request or a trigger wakes it sooner).
  std::chrono::milliseconds turn();

  // The loop's thread (or the test's driving it): a configuration was read.
  bool configured() const { return configured_; }

 private:
  static constexpr unsigned kSync = 1;
  static constexpr unsigned kQuery = 2;
  static constexpr unsigned kReload = 4;

  void ask(unsigned request);
  bool tryLoadSettings();
  void handleRequests();

  Engine& engine_;
  PanelSurface& panel_;
  const ConfigReader readConfig_;
  const TimeSource now_;
  WakeSignal wake_;                    // a request, a trigger, a query's end or stop
  std::atomic<unsigned> requests_{0};  // kSync, kQuery, kReload not yet taken
  std::atomic<bool> queryFinished_{false};
  std::atomic<bool> stopRequested_{false};
  std::thread thread_;
  // The loop's thread only:
  bool configured_ = false;  // a configuration was read, the worker runs
  std::chrono::milliseconds nextTick_{0};
  unsigned ticksWithoutConfig_ = 0;
};

}  // namespace orlaven
