// The query button's status query on a thread of its own, so that the
// user-interface thread never waits for the network. One query at a time:
// whether one runs is SyncScheduler's record (beginQuery .. endQuery), and
// start() is called only after a beginQuery that was not refused.
#pragma once

#include <functional>
#include <thread>

#include "sync/panel_surface.h"
#include "sync/sync_context.h"

namespace orlaven {

class QueryThread {
 public:
  // `finished` runs on the query's thread once the query has returned and a
  // new one may start; it must not wait for the user-interface thread (post).
  QueryThread(SyncContext& context, PanelSurface& panel, std::function<void()> finished);
  // Runs `query` instead of queryBothServers.
  QueryThread(std::function<void()> query, std::function<void()> finished);
  ~QueryThread();  // waits for a running query
  QueryThread(const QueryThread&) = delete;
  QueryThread& operator=(const QueryThread&) = delete;

  // Starts a query, reaping the thread of the one before (which has ended:
  // its end was reported before this start was allowed). False, and nothing
  // started, when no thread could be had.
  bool start();
  // Waits for the running query, if any, to end (at most two status waits,
  // each behind a worker's query that holds statusLock).
  void join();

 private:
  std::function<void()> query_;
  std::function<void()> finished_;
  std::thread thread_;
};

}  // namespace orlaven
