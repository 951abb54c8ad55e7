#include "apps/service/service_engine.h"

#include <optional>
#include <string>

#include "apps/service/event_log.h"
#include "config/config_file.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/names.h"
#include "platform/time_service.h"
#include "service/access_lists.h"
#include "sync/messages.h"

namespace orlaven::service {

namespace {

// The configuration of the current directory, each read's outcome reported
// to the Event Log (missing or damaged, once until it changes).
std::optional<Settings> readConfigReporting() {
  Settings read;
  const ConfigReadStatus status = readConfigFile(read);
  serviceEvents().configurationRead(status);
  if (status != ConfigReadStatus::Ok) return std::nullopt;
  return read;
}

}  // namespace

ServiceEngine::ServiceEngine() : panel_(server_), loop_(engine_, panel_, readConfigReporting) {
  watchForEvents(engine_.log(), engine_.store());
}

ServiceEngine::~ServiceEngine() {
  stop();
}

bool ServiceEngine::start() {
  if (started_) return true;
  // A panel that cannot connect shows "not running"; the clock is kept anyway.
  // The pipe is the service's as soon as the name is free: another program
  // may hold it now (created while the service was stopped).
  server_.start(
      names::kPipe, platform::asciiToWide(pipeSddl(serviceSid(names::kService))),
      [this](channel::Request r) { onRequest(r); },
      [this](bool available) {
        const platform::CalendarTime now = platform::systemClock().readLocal();
        channelLog_.appendLogLine(
            available ? formatMessage(LogMessage::MsgPipeRestored, now)
                      : formatMessage(LogMessage::MsgPipeUnavailable, now, {},
                                      platform::ChannelServer::kCreateRetryMs / 1000));
      });
  // Asks the service manager about the Windows Time service on the loop's
  // thread, not here: the manager may not answer a service that has not yet
  // reported that it runs (Wine's does not, and the engine never started).
  // The answer goes out as the panels' first state.
  if (!loop_.start([this] { panel_.setTimeServiceState(platform::timeServiceState()); })) {
    server_.stop();
    return false;
  }
  // A network that comes up or changes asks for one sync once it has settled,
  // as a resume does.
  network_ = std::make_unique<platform::NetworkChanges>(
      [this] { loop_.noteTrigger(SyncTrigger::Network); });
  started_ = true;
  return true;
}

void ServiceEngine::stop() {
  if (!started_) return;
  started_ = false;
  network_.reset();  // waits for a callback that is running; none comes after
  loop_.stop();      // the loop, then the engine: reply waits cut short
  server_.stop();
}

void ServiceEngine::onRequest(channel::Request request) {
  switch (request) {
    case channel::Request::Sync:
      loop_.requestSync();
      return;
    case channel::Request::Query:
      loop_.requestQuery();
      return;
    case channel::Request::ReloadSettings:
      loop_.requestReload();
      return;
  }
}

}  // namespace orlaven::service
