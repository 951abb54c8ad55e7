#include "service/event_reports.h"

#include "platform/codepage.h"

namespace orlaven::service {

namespace {

constexpr std::int64_t kLongIntervals = 3;  // "not synchronised for longer than three intervals"

std::string digits(std::int64_t value) {
  return std::to_string(value);
}

// The body after the time prefix "[...]:", or the whole line without one.
std::string_view body(std::string_view line) {
  if (line.empty() || line[0] != '[') return line;
  const std::size_t end = line.find("]:");
  return end == std::string_view::npos ? line : line.substr(end + 2);
}

// A signed decimal number at the front of `text`: its length, 0 when none.
std::size_t numberLength(std::string_view text) {
  std::size_t n = (!text.empty() && text[0] == '-') ? 1 : 0;
  const std::size_t start = n;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return n > start ? n : 0;
}

}  // namespace

std::optional<std::vector<std::string>> matchLogLine(std::string_view line,
                                                     std::string_view format) {
  std::string_view text = body(line);
  std::vector<std::string> found;
  constexpr std::string_view kAddress = "%d.%d.%d.%d";
  while (!format.empty()) {
    if (format.substr(0, kAddress.size()) == kAddress) {
      // Four unsigned numbers joined by dots.
      std::size_t at = 0;
      for (int i = 0; i < 4; ++i) {
        if (i > 0) {
          if (at >= text.size() || text[at] != '.') return std::nullopt;
          ++at;
        }
        const std::size_t n = numberLength(text.substr(at));
        if (n == 0 || text[at] == '-') return std::nullopt;
        at += n;
      }
      found.emplace_back(text.substr(0, at));
      text.remove_prefix(at);
      format.remove_prefix(kAddress.size());
    } else if (format.substr(0, 2) == "%d") {
      const std::size_t n = numberLength(text);
      if (n == 0) return std::nullopt;
      found.emplace_back(text.substr(0, n));
      text.remove_prefix(n);
      format.remove_prefix(2);
    } else {
      if (text.empty() || text[0] != format[0]) return std::nullopt;
      text.remove_prefix(1);
      format.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  return found;
}

EventReports::EventReports(EventSink& sink, std::int64_t nowSeconds)
    : sink_(sink), lastSuccess_(nowSeconds) {}

void EventReports::report(const EventKind& kind, const std::vector<std::string>& gbk) {
  std::vector<std::u16string> insertions;
  for (const std::string& s : gbk) insertions.push_back(platform::gbkToUtf16(s));
  sink_.report(kind, insertions);
}

void EventReports::serviceStarted() {
  std::lock_guard lock(mutex_);
  report(event::kServiceStarted);
}

void EventReports::serviceStopped() {
  std::lock_guard lock(mutex_);
  report(event::kServiceStopped);
}

void EventReports::configurationRead(ConfigReadStatus status) {
  std::lock_guard lock(mutex_);
  // A file held by another program for a moment says nothing about the file.
  if (status == ConfigReadStatus::Unreadable || status == lastConfig_) return;
  lastConfig_ = status;
  if (status == ConfigReadStatus::Missing) report(event::kConfigMissing);
  if (status == ConfigReadStatus::Damaged) report(event::kConfigDamaged);
}

void EventReports::logLineAppended(std::string_view line, std::int64_t nowSeconds,
                                   std::uint32_t intervalSeconds) {
  std::lock_guard lock(mutex_);
  for (const EventKind* kind :
       {&event::kSyncedFromBackup, &event::kBigStepRefusedPrimary, &event::kBigStepRefusedBackup,
        &event::kBothServersFailed, &event::kRateSteeringRefused, &event::kEngineNameRefused,
        &event::kServiceSidMissing}) {
    if (const auto insertions = matchLogLine(line, kind->logLine)) report(*kind, *insertions);
  }
  for (const char* synced : kSyncedLogLines) {
    if (!matchLogLine(line, synced)) continue;
    if (longUnsyncedReported_) {
      report(event::kSynchronisedAgain, {digits((nowSeconds - lastSuccess_) / 60)});
      longUnsyncedReported_ = false;
    }
    lastSuccess_ = nowSeconds;
    return;
  }
  if (!matchLogLine(line, event::kBothServersFailed.logLine) || longUnsyncedReported_) return;
  const std::int64_t unsynced = nowSeconds - lastSuccess_;
  if (intervalSeconds > 0 &&
      unsynced > kLongIntervals * static_cast<std::int64_t>(intervalSeconds)) {
    report(event::kNotSynchronisedLong, {digits(unsynced / 60)});
    longUnsyncedReported_ = true;
  }
}

void EventReports::otherTimeServiceSyncing(bool syncing) {
  std::lock_guard lock(mutex_);
  if (syncing && !otherTimeService_) report(event::kOtherTimeServiceSyncing);
  otherTimeService_ = syncing;
}

}  // namespace orlaven::service
