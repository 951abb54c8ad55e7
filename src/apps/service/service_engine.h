// The Windows service's side of the engine: the portable engine and its
// service loop (engine/), with what only Windows has around them: the
// channel's pipe, whose clients are the engine's panel, the network's change
// notifications, and the Windows Time service's state. The files are those of
// the current directory (the program's folder): "Orlaven.cfg" and
// "Orlaven.log".
#pragma once

#include <memory>

#include "apps/service/snapshot_publisher.h"
#include "channel/win32/channel_server.h"
#include "engine/engine.h"
#include "engine/service_loop.h"
#include "platform/win32/network_changes.h"
#include "sync/activity_log.h"

namespace orlaven::service {

class ServiceEngine {
 public:
  ServiceEngine();
  ~ServiceEngine();  // stop()
  ServiceEngine(const ServiceEngine&) = delete;
  ServiceEngine& operator=(const ServiceEngine&) = delete;

  // Opens the channel (its thread creates the pipe, and tries again every
  // few seconds, with a log line, while another program holds the name) and
  // starts the engine's loop. Without a readable
  // "Orlaven.cfg" no cycle runs: the loop looks for the file every few
  // seconds and at each reload request, and starts synchronising once one is
  // read. False when the loop's thread could not be had.
  bool start();

  // Ends every network wait at once, stops the loop, the worker and the
  // query, hands the clock's rate back and closes the channel: well under a
  // second.
  void stop();

  // From the service's control handler (and, for the network, a system
  // thread); never wait.
  void resumed() { loop_.noteTrigger(SyncTrigger::Resume); }
  void timeChanged() { loop_.noteTrigger(SyncTrigger::TimeChange); }

 private:
  void onRequest(channel::Request request);  // the channel's thread

  Engine engine_;
  ActivityLog channelLog_;  // the channel's own lines (its thread); outlives server_
  platform::ChannelServer server_;
  SnapshotPublisher panel_;
  ServiceLoop loop_;
  std::unique_ptr<platform::NetworkChanges> network_;  // while started
  bool started_ = false;
};

}  // namespace orlaven::service
