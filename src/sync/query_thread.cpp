#include "sync/query_thread.h"

#include "sync/status_query.h"

namespace orlaven {

QueryThread::QueryThread(SyncContext& context, PanelSurface& panel, std::function<void()> finished)
    : QueryThread([&context, &panel] { queryBothServers(context, panel); }, std::move(finished)) {}

QueryThread::QueryThread(std::function<void()> query, std::function<void()> finished)
    : query_(std::move(query)), finished_(std::move(finished)) {}

QueryThread::~QueryThread() {
  join();
}

bool QueryThread::start() {
  // The previous query has ended: its thread is done or about to return from
  // `finished`.
  if (thread_.joinable()) thread_.join();
  // A thread that cannot be had is reported by std::thread with an exception:
  // system_error when the system refuses one, bad_alloc when its state cannot
  // be held. Caught whatever its type: the Windows programs have the library
  // throw a lighter type of their own for the first (library_error_paths.cpp).
  try {
    thread_ = std::thread([this] {
      query_();
      if (finished_) finished_();
    });
  } catch (...) {
    return false;
  }
  return true;
}

void QueryThread::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace orlaven
