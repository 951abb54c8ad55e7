#include "sync/query_thread.h"

#include <system_error>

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
  try {
    thread_ = std::thread([this] {
      query_();
      if (finished_) finished_();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void QueryThread::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace orlaven
