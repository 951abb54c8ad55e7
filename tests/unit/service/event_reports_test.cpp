#include "service/event_reports.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "sync/messages.h"

namespace orlaven::service {
namespace {

struct Reported {
  std::uint32_t id;
  std::vector<std::u16string> insertions;
};

class RecordingSink final : public EventSink {
 public:
  void report(const EventKind& kind, const std::vector<std::u16string>& insertions) override {
    events.push_back({kind.id, insertions});
  }
  std::vector<std::uint32_t> ids() const {
    std::vector<std::uint32_t> out;
    for (const Reported& r : events) out.push_back(r.id);
    return out;
  }
  std::vector<Reported> events;
};

// Lines as the engine appends them: the catalogue's own formatting.
std::string line(LogMessage message, std::array<std::uint8_t, 4> address, long long number) {
  const platform::CalendarTime time{2027, 1, 1, 12, 0, 0, 0};
  return formatMessage(message, time, platform::Ipv4Address{address}, number);
}

TEST(MatchLogLine, TakesTheArgumentsOfItsOwnLineOnly) {
  const std::string backup = line(LogMessage::MsgSyncedBackup, {198, 51, 100, 2}, -3);
  const auto found = matchLogLine(backup, event::kSyncedFromBackup.logLine);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::vector<std::string>{"198.51.100.2", "-3"}));
  // The primary's line differs in one character: no match.
  EXPECT_FALSE(matchLogLine(line(LogMessage::MsgSyncedPrimary, {198, 51, 100, 1}, 0),
                            event::kSyncedFromBackup.logLine));
  EXPECT_FALSE(matchLogLine(backup + "x", event::kSyncedFromBackup.logLine));  // nothing after
  EXPECT_FALSE(matchLogLine(backup.substr(0, backup.size() - 2), event::kSyncedFromBackup.logLine));
}

TEST(EventReports, CycleLinesBecomeTheirEventsWithTheLogsWords) {
  RecordingSink sink;
  EventReports reports(sink, 0);
  reports.logLineAppended(line(LogMessage::MsgSyncedPrimary, {198, 51, 100, 1}, 0), 60, 60);
  reports.logLineAppended(line(LogMessage::MsgSyncedBackup, {198, 51, 100, 2}, 1), 120, 60);
  reports.logLineAppended(line(LogMessage::MsgOffsetRefusedPrimary, {198, 51, 100, 1}, 3600), 180,
                          60);
  reports.logLineAppended(line(LogMessage::MsgOffsetRefusedBackup, {198, 51, 100, 2}, -4000), 180,
                          60);
  reports.logLineAppended(line(LogMessage::MsgStatusOkPrimary, {198, 51, 100, 1}, 8), 180, 60);
  EXPECT_EQ(sink.ids(), (std::vector<std::uint32_t>{200, 300, 301}));
  EXPECT_EQ(sink.events[0].insertions, (std::vector<std::u16string>{u"198.51.100.2", u"1"}));
  EXPECT_EQ(sink.events[2].insertions, (std::vector<std::u16string>{u"198.51.100.2", u"-4000"}));
}

// Interval 60 s: failures at 100 s and 180 s are within three intervals; the
// one at 200 s is not (reported once), the next success says so again.
TEST(EventReports, LongWithoutSynchronisationOnceUntilTheNextSuccess) {
  RecordingSink sink;
  EventReports reports(sink, 0);
  const std::string failed = line(LogMessage::MsgSyncBothFailed, {0, 0, 0, 0}, 0);
  for (const std::int64_t at : {100, 180, 200, 260, 400}) reports.logLineAppended(failed, at, 60);
  reports.logLineAppended(line(LogMessage::MsgSyncedPrimary, {198, 51, 100, 1}, 0), 450, 60);
  reports.logLineAppended(line(LogMessage::MsgSyncedPrimary, {198, 51, 100, 1}, 0), 510, 60);
  reports.logLineAppended(failed, 560, 60);  // 50 s after the last success
  EXPECT_EQ(sink.ids(), (std::vector<std::uint32_t>{201, 201, 201, 202, 201, 201, 203, 201}));
  EXPECT_EQ(sink.events[3].insertions, (std::vector<std::u16string>{u"3"}));  // 200 s: 3 minutes
  EXPECT_EQ(sink.events[6].insertions,
            (std::vector<std::u16string>{u"7"}));  // 450 s since the start
}

TEST(EventReports, ConfigurationAndTimeServiceOnChangeOnly) {
  RecordingSink sink;
  EventReports reports(sink, 0);
  using S = ConfigReadStatus;
  for (const S s :
       {S::Missing, S::Missing, S::Unreadable, S::Missing, S::Damaged, S::Ok, S::Ok, S::Missing}) {
    reports.configurationRead(s);
  }
  for (const bool syncing : {false, true, true, false, true})
    reports.otherTimeServiceSyncing(syncing);
  EXPECT_EQ(sink.ids(), (std::vector<std::uint32_t>{100, 101, 100, 302, 302}));
}

// The line the clock's discipline writes (once a run) when the system refuses
// a rate adjustment is reported with its own words.
TEST(EventReports, ARefusedRateAdjustmentIsReported) {
  RecordingSink sink;
  EventReports reports(sink, 0);
  reports.logLineAppended(line(LogMessage::MsgRateRefused, {0, 0, 0, 0}, 0), 10, 60);
  EXPECT_EQ(sink.ids(), (std::vector<std::uint32_t>{303}));
}

// The service's own lines at its start: a stranger's engine name refused, and
// the service SID not yet in the token.
TEST(EventReports, TheServicesStartLinesAreReported) {
  RecordingSink sink;
  EventReports reports(sink, 0);
  reports.logLineAppended(line(LogMessage::MsgServiceSidMissing, {0, 0, 0, 0}, 0), 1, 0);
  reports.logLineAppended(line(LogMessage::MsgEngineNameRefused, {0, 0, 0, 0}, 0), 1, 0);
  EXPECT_EQ(sink.ids(), (std::vector<std::uint32_t>{13, 12}));
}

}  // namespace
}  // namespace orlaven::service
