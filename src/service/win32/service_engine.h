// The engine of the Windows service: the same settings store, activity log,
// scheduler, worker and status query as the classic program, driven by a
// thread of the service instead of a window, its panel being the channel's
// clients. The files are those of the current directory (the program's
// folder): "Orlaven.cfg" and "Orlaven.log".
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>

#include "config/settings.h"
#include "platform/win32/channel_server.h"
#include "platform/win32/network_changes.h"
#include "service/win32/channel_panel.h"
#include "service/win32/event_log.h"
#include "sync/activity_log.h"
#include "sync/query_thread.h"
#include "sync/scheduler.h"
#include "sync/sync_context.h"
#include "sync/sync_triggers.h"

namespace orlaven::service {

class ServiceEngine {
 public:
  ServiceEngine();
  ~ServiceEngine();  // stop()
  ServiceEngine(const ServiceEngine&) = delete;
  ServiceEngine& operator=(const ServiceEngine&) = delete;

  // Opens the channel and starts the engine's thread. Without a readable
  // "Orlaven.cfg" no cycle runs (the defaults name a server that is not this
  // site's): the engine looks for the file every few seconds and at each
  // reload request, and starts synchronising once one is read.
  bool start();

  // Ends every network wait at once, stops the worker and the query, hands the
  // clock's rate back and closes the channel: well under a second.
  void stop();

  // From the service's control handler (and, for the network, a system
  // thread); never wait.
  void resumed() { note(SyncTrigger::Resume); }
  void timeChanged() { note(SyncTrigger::TimeChange); }

 private:
  void note(SyncTrigger trigger);
  void run();
  void onRequest(channel::Request request);  // the channel's thread
  bool tryLoadSettings();                    // the engine's thread
  void handleRequests();

  SettingsStore store_;
  EventReportingLog log_;  // Orlaven.log, its lines also looked at for the Event Log
  TriggerCoalescer coalescer_;
  OwnSetMarkingClock clock_;
  SyncContext context_;
  SyncScheduler scheduler_;
  platform::ChannelServer server_;
  ChannelPanel panel_;
  std::unique_ptr<SyncWorker> worker_;
  std::unique_ptr<QueryThread> query_;
  std::unique_ptr<platform::NetworkChanges> network_;  // while started

  HANDLE stopEvent_ = nullptr;         // manual reset
  HANDLE wakeEvent_ = nullptr;         // auto reset: a request, a trigger or a query's end
  std::atomic<unsigned> requests_{0};  // bits of channel::Request kinds not yet handled
  std::atomic<bool> queryFinished_{false};
  std::thread thread_;
  bool configured_ = false;  // engine thread: a configuration was read, the worker runs
};

}  // namespace orlaven::service
