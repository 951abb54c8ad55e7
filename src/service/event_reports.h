// What the service reports to the Windows Event Log, and when: the decisions,
// portable and tested natively; apps/service/event_log.h writes them with
// ReportEventW. The reports never change Orlaven.log: they are taken from the
// lines after they have been appended.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"
#include "service/event_ids.h"

namespace orlaven::service {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // One event with its insertion strings (%1, %2, ... of its message).
  virtual void report(const EventKind& kind, const std::vector<std::u16string>& insertions) = 0;
};

// The insertion strings of `line` (a whole GBK log line with its time
// prefix) when its body is `format` (a catalogue body: "%d.%d.%d.%d" an
// address, "%d" a signed number), in order; nothing when it is another line.
std::optional<std::vector<std::string>> matchLogLine(std::string_view line,
                                                     std::string_view format);

class EventReports {
 public:
  // `nowSeconds`: a steady clock's seconds, the start of the first stretch
  // without synchronisation.
  EventReports(EventSink& sink, std::int64_t nowSeconds);

  void serviceStarted();
  void serviceStopped();

  // The result of each read of Orlaven.cfg: a missing or damaged file is
  // reported once, again only after a read that succeeded or a change
  // between the two.
  void configurationRead(ConfigReadStatus status);

  // Every line just appended to Orlaven.log: a cycle that used the backup,
  // both servers failed, a big step refused; at a failed cycle, no success
  // for longer than three intervals (once, until the next success); at the
  // next success, synchronised again. `intervalSeconds` as the settings
  // hold it now.
  void logLineAppended(std::string_view line, std::int64_t nowSeconds,
                       std::uint32_t intervalSeconds);

  // Each look at the Windows Time service: reported when it starts to
  // synchronise too, again only after it stopped.
  void otherTimeServiceSyncing(bool syncing);

 private:
  void report(const EventKind& kind, const std::vector<std::string>& gbk = {});

  EventSink& sink_;
  std::mutex mutex_;  // lines come from the worker and the query thread
  ConfigReadStatus lastConfig_ = ConfigReadStatus::Ok;
  std::int64_t lastSuccess_;
  bool longUnsyncedReported_ = false;
  bool otherTimeService_ = false;
};

}  // namespace orlaven::service
