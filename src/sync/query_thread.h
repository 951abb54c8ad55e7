// The query button's status query on a thread of its own, so that the
// user-interface thread never waits for the network. One query at a time.
#pragma once

#include <atomic>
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

  // Starts a query; false, and nothing started, while one still runs.
  bool start();
  bool running() const { return running_.load(); }
  // Waits for the running query, if any, to end (at most two status waits,
  // each behind a worker's query that holds statusLock).
  void join();

 private:
  std::function<void()> query_;
  std::function<void()> finished_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace orlaven
