// RegisterEventSourceW and ReportEventW are documented by Microsoft: the
// Event Viewer finds an event's text by its ID in the EventMessageFile, and
// its category's in the CategoryMessageFile, of the source's key under
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application. The event log
// service of this project's Wine prefix is turned off: there the reports go
// nowhere, and the message table and the key are read as data
// (tests/python/check_event_messages.py).
#include "apps/service/event_log.h"

#include <windows.h>

#include <chrono>

namespace orlaven::service {

namespace {

std::int64_t steadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class WindowsEventLog final : public EventSink {
 public:
  // Null when the event log service cannot be reached: the reports are dropped.
  WindowsEventLog() : source_(RegisterEventSourceW(nullptr, kEventSourceName)) {}
  ~WindowsEventLog() override {
    if (source_) DeregisterEventSource(source_);
  }
  WindowsEventLog(const WindowsEventLog&) = delete;
  WindowsEventLog& operator=(const WindowsEventLog&) = delete;

  void report(const EventKind& kind, const std::vector<std::u16string>& insertions) override {
    if (!source_) return;
    std::vector<const wchar_t*> strings;
    for (const std::u16string& s : insertions)
      strings.push_back(reinterpret_cast<const wchar_t*>(s.c_str()));
    ReportEventW(source_, static_cast<WORD>(kind.type), static_cast<WORD>(kind.category), kind.id,
                 nullptr, static_cast<WORD>(strings.size()), 0,
                 strings.empty() ? nullptr : strings.data(), nullptr);
  }

 private:
  HANDLE source_;
};

}  // namespace

EventReports& serviceEvents() {
  static WindowsEventLog log;
  static EventReports reports(log, steadySeconds());
  return reports;
}

void reportLogLine(std::string_view line) {
  serviceEvents().logLineAppended(line, steadySeconds(), 0);
}

void watchForEvents(ActivityLog& log, const SettingsStore& store) {
  log.watchLines([&store](std::string_view line) {
    serviceEvents().logLineAppended(line, steadySeconds(), store.intervalSeconds());
  });
}

}  // namespace orlaven::service
