#include "service/win32/service_engine.h"

#include <chrono>

#include "config/config_file.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/time_service.h"
#include "platform/udp.h"
#include "service/access_lists.h"

namespace orlaven::service {

namespace {

constexpr DWORD kTickMs = 1000;           // the scheduler's one-second count
constexpr unsigned kConfigLookTicks = 5;  // without a configuration, look for one this often (s)

unsigned bit(channel::Request r) {
  return 1u << (static_cast<unsigned>(r) - 0x10);
}

}  // namespace

ServiceEngine::ServiceEngine()
    : log_(store_),
      clock_(platform::systemClock(), coalescer_),
      context_(store_, clock_, log_),
      panel_(server_),
      stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      wakeEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

ServiceEngine::~ServiceEngine() {
  stop();
  for (HANDLE h : {stopEvent_, wakeEvent_}) {
    if (h) CloseHandle(h);
  }
}

bool ServiceEngine::start() {
  if (!stopEvent_ || !wakeEvent_) return false;
  // A panel that cannot connect shows "not running"; the clock is kept anyway.
  const std::u16string sddl = platform::asciiToUtf16(pipeSddl(serviceSid(kServiceName)));
  server_.start(kPipePath, std::wstring(sddl.begin(), sddl.end()),
                [this](channel::Request r) { onRequest(r); });
  query_ = std::make_unique<QueryThread>(context_, panel_, [this] {
    queryFinished_ = true;
    SetEvent(wakeEvent_);
  });
  thread_ = std::thread([this] { run(); });
  // A network that comes up or changes asks for one sync once it has settled,
  // as a resume does.
  network_ = std::make_unique<platform::NetworkChanges>([this] { note(SyncTrigger::Network); });
  return true;
}

void ServiceEngine::stop() {
  if (!thread_.joinable()) return;
  network_.reset();  // waits for a callback that is running; none comes after
  platform::setDatagramWaitsCancelled(true);  // a cycle or query in a reply wait ends within 50 ms
  SetEvent(stopEvent_);
  thread_.join();
  if (worker_) worker_->stop();
  if (query_) query_->join();
  releaseClockRate(context_);  // no correction of the clock's rate outlives the service
  server_.stop();
}

void ServiceEngine::note(SyncTrigger trigger) {
  coalescer_.note(trigger);
  SetEvent(wakeEvent_);
}

void ServiceEngine::onRequest(channel::Request request) {
  requests_.fetch_or(bit(request));
  SetEvent(wakeEvent_);
}

bool ServiceEngine::tryLoadSettings() {
  Settings read;
  const ConfigReadStatus status = readConfigFile(read);
  serviceEvents().configurationRead(status);
  if (status != ConfigReadStatus::Ok) return false;
  store_.replace(read);
  if (!configured_) {
    configured_ = true;
    worker_ = std::make_unique<SyncWorker>(scheduler_, context_, panel_);
    worker_->start();
  } else {
    scheduler_.settingsReloaded();
  }
  return true;
}

void ServiceEngine::handleRequests() {
  const unsigned asked = requests_.exchange(0);
  if (asked & bit(channel::Request::ReloadSettings)) tryLoadSettings();
  if (!configured_) return;  // nothing to synchronise with or ask yet
  if (asked & bit(channel::Request::Sync)) scheduler_.requestImmediateSync(panel_, store_);
  if ((asked & bit(channel::Request::Query)) && scheduler_.beginQuery(panel_)) {
    if (!query_->start()) scheduler_.endQuery(panel_);
  }
}

// The thread that plays the classic program's user-interface thread: it counts
// the seconds, takes the panels' requests and the system's triggers, and never
// waits on the network or on a panel.
void ServiceEngine::run() {
  // Asks the service manager about the Windows Time service: here, not in
  // start(), since the manager may not answer a service that has not yet
  // reported that it runs (Wine's does not, and the engine never started).
  panel_.setOtherTimeServiceSyncing(platform::otherTimeServiceSyncing());  // sends the first state
  tryLoadSettings();
  using Steady = std::chrono::steady_clock;
  Steady::time_point nextTick = Steady::now() + std::chrono::milliseconds(kTickMs);
  unsigned ticksWithoutConfig = 0;
  const HANDLE waits[] = {stopEvent_, wakeEvent_};
  for (;;) {
    DWORD timeout = 0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Steady::now());
    if (left.count() > 0) timeout = static_cast<DWORD>(left.count());
    if (const auto due = coalescer_.untilDue())
      timeout = std::min<DWORD>(timeout, static_cast<DWORD>(due->count()));
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, timeout);
    if (woke == WAIT_OBJECT_0) return;
    if (queryFinished_.exchange(false)) {
      query_->join();
      scheduler_.endQuery(panel_);
    }
    handleRequests();
    if (coalescer_.takeDue() && configured_) scheduler_.requestImmediateSync(panel_, store_);
    if (Steady::now() >= nextTick) {
      nextTick += std::chrono::milliseconds(kTickMs);
      if (Steady::now() > nextTick)
        nextTick = Steady::now() + std::chrono::milliseconds(kTickMs);  // after a sleep
      if (configured_) {
        scheduler_.tickSecond(kTickTimerId, panel_);
      } else if (++ticksWithoutConfig % kConfigLookTicks == 0) {
        tryLoadSettings();
      }
    }
  }
}

}  // namespace orlaven::service
