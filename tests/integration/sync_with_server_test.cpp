// syncWithServer against a simulated server: the offset it finds, the time it
// sets, and every way it can fail without setting the clock.
#include <gtest/gtest.h>

#include <chrono>

#include "integration/sync_rig.h"
#include "support/simulator.h"
#include "sync/messages.h"
#include "sync/ntp_exchange.h"

namespace orlaven {
namespace {

using namespace std::chrono;
using test::FakeClock;
using test::RecordingPanel;
using test::Simulator;
using test::SyncRig;

std::string utf8(const std::string& gbk) { return platform::gbkToUtf8(gbk); }

// Whole seconds of the real clock moved by `shift`.
std::int64_t shiftedNow(milliseconds shift) {
  return floor<seconds>(time_point_cast<milliseconds>(system_clock::now()) + shift).time_since_epoch().count();
}

platform::CalendarTime calendarNow() { return FakeClock::calendarOf(time_point_cast<milliseconds>(system_clock::now())); }

TEST(SyncWithServer, SetsNowPlusTheTruncatedOffsetPlusTheCorrection) {
  Simulator sim("127.0.12.1");
  struct Case {
    const char* serverOffset;  // server clock minus real clock
    milliseconds localShift;   // fake local clock minus real clock
    std::int32_t correction;
    std::int32_t offsetSeconds;  // what the line reports
  };
  const std::vector<Case> cases{
      {"7.5", 0ms, 0, 7},    {"-7.5", 0ms, 0, -7},      {"0", 0ms, -5, 0},  {"0", 0ms, 5, 0},
      {"0", 3500ms, 0, -3},  {"0", -2500ms, 0, 2},      {"1.5", 0ms, 0, 1}, {"-120.5", 0ms, 2, -120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("offset ") + c.serverOffset + " shift " + std::to_string(c.localShift.count()) +
                 " correction " + std::to_string(c.correction));
    sim.configure(std::string("offset=") + c.serverOffset);
    SyncRig rig("127.0.12.1", "127.0.12.99", c.correction);
    rig.clock.setShift(c.localShift);

    const std::int64_t before = shiftedNow(c.localShift);
    EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel), SyncResult::SyncOk);
    const std::int64_t after = shiftedNow(c.localShift);

    const auto sets = rig.clock.setCalls();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].millisecond, 0);
    const std::int64_t setTo = FakeClock::epochOf(sets[0]);
    EXPECT_GE(setTo, before + c.offsetSeconds + c.correction);
    EXPECT_LE(setTo, after + c.offsetSeconds + c.correction);

    // The line shows the time just set and the offset without the correction.
    const std::string synced =
        formatMessage(LogMessage::MsgSyncedPrimary, sets[0], test::ipv4("127.0.12.1"), c.offsetSeconds);
    const auto lines = rig.logLinesUtf8();
    ASSERT_EQ(lines.size(), 2u);  // the status line, then this one
    EXPECT_EQ(lines[1], utf8(synced));
    EXPECT_EQ(rig.published(PanelLine::Sync), (std::vector{utf8(synced)}));
  }
}

TEST(SyncWithServer, AFailedStatusGateSendsNothingToPort123) {
  Simulator sim("127.0.12.2", {"--status", "0"});
  SyncRig rig("127.0.12.2", "127.0.12.99");
  const platform::CalendarTime frozen{2024, 3, 5, 9, 7, 2, 0, 2};
  rig.clock.freeze(frozen);

  EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel), SyncResult::SyncStatusFailed);

  EXPECT_EQ(sim.statusRequests(), 1u);
  EXPECT_EQ(sim.ntpRequests(), 0u);
  EXPECT_TRUE(rig.clock.setCalls().empty());
  const auto address = test::ipv4("127.0.12.2");
  EXPECT_EQ(rig.logLinesUtf8(), (std::vector{utf8(formatMessage(LogMessage::MsgInvalidStatusPrimary, frozen, address)),
                                             utf8(formatMessage(LogMessage::MsgCheckPrimaryFailed, frozen))}));
  EXPECT_TRUE(rig.published(PanelLine::Sync).empty());  // the check-failed line is never shown
}

TEST(SyncWithServer, AClockThatWasNotSetIsReportedWithTheCurrentTime) {
  Simulator sim("127.0.12.3", {"--offset", "30.5"});
  SyncRig rig("127.0.12.3", "127.0.12.99");
  rig.clock.setSetResult(false);
  const platform::CalendarTime frozen = calendarNow();
  rig.clock.freeze(frozen);

  EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel), SyncResult::SyncClockNotSet);

  EXPECT_EQ(rig.clock.setCalls().size(), 1u);
  EXPECT_EQ(FakeClock::epochOf(rig.clock.readLocal()), FakeClock::epochOf(frozen));  // untouched
  const std::string failed =
      formatMessage(LogMessage::MsgSetClockFailedPrimary, frozen, test::ipv4("127.0.12.3"), 30);
  const auto lines = rig.logLinesUtf8();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], utf8(failed));
  EXPECT_EQ(rig.published(PanelLine::Sync), (std::vector{utf8(failed)}));
}

TEST(SyncWithServer, UnusableRepliesNeverSetTheClock) {
  Simulator sim("127.0.12.4");
  struct Case {
    const char* settings;
    SyncResult result;
  };
  const std::vector<Case> cases{
      {"ntp-first-byte=0", SyncResult::SyncBadReply},
      {"ntp-length=47", SyncResult::SyncBadReply},
      {"ntp-length=20", SyncResult::SyncBadReply},
      // Server seconds past 2^31 of the local ones: no 32-bit offset.
      {"offset=2300000000", SyncResult::SyncBadReply},
      {"silent-ntp=1", SyncResult::SyncNoReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    sim.configure(std::string("ntp-first-byte=28 ntp-length=48 offset=0 silent-ntp=0 ") + c.settings);
    SyncRig rig("127.0.12.4", "127.0.12.99");
    const unsigned before = sim.ntpRequests();
    SyncResult result{};
    const auto took = test::timed([&] { result = syncWithServer(rig.context, ServerRole::Primary, rig.panel); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(sim.ntpRequests(), before + 1);
    EXPECT_LT(took.count(), 4000);
    EXPECT_TRUE(rig.clock.setCalls().empty());
    EXPECT_EQ(rig.logLines().size(), 1u);  // only the status line
    EXPECT_TRUE(rig.published(PanelLine::Sync).empty());
  }
}

TEST(SyncWithServer, ANewTimeThePlatformCannotConvertIsNotSet) {
  Simulator sim("127.0.12.5");
  SyncRig rig("127.0.12.5", "127.0.12.99");
  rig.clock.setConversionLimit(shiftedNow(0ms) - 1000);
  EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel), SyncResult::SyncBadReply);
  EXPECT_TRUE(rig.clock.setCalls().empty());
  EXPECT_TRUE(rig.published(PanelLine::Sync).empty());
}

TEST(SyncWithServer, AnyNonZeroFirstByteAndALongerDatagramAreEvaluated) {
  Simulator sim("127.0.12.6", {"--offset", "-4.5"});
  for (const char* settings : {"ntp-first-byte=1 ntp-length=48", "ntp-first-byte=255 ntp-length=48",
                               "ntp-first-byte=28 ntp-length=60"}) {
    SCOPED_TRACE(settings);
    sim.configure(settings);
    SyncRig rig("127.0.12.6", "127.0.12.99");
    EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel), SyncResult::SyncOk);
    ASSERT_EQ(rig.clock.setCalls().size(), 1u);
    EXPECT_EQ(rig.published(PanelLine::Sync),
              (std::vector{utf8(formatMessage(LogMessage::MsgSyncedPrimary, rig.clock.setCalls()[0],
                                              test::ipv4("127.0.12.6"), -4))}));
  }
}

TEST(SyncWithServer, ARoleThatNamesNoServerSendsAndLogsNothing) {
  Simulator sim("127.0.12.9");
  SyncRig rig("127.0.12.9", "127.0.12.9");
  EXPECT_EQ(syncWithServer(rig.context, static_cast<ServerRole>(3), rig.panel), SyncResult::SyncBadRole);
  EXPECT_EQ(sim.statusRequests() + sim.ntpRequests(), 0u);
  EXPECT_TRUE(rig.logLines().empty());
  EXPECT_TRUE(rig.panel.events().empty());
}

TEST(ExchangeWithServer, ATimeReplyFromAnotherSenderIsNotTheReply) {
  Simulator sim("127.0.12.7");
  FakeClock clock;
  for (const char* settings : {"reply-from-other-port=1 reply-from-address=none",
                               "reply-from-other-port=0 reply-from-address=127.0.99.7"}) {
    SCOPED_TRACE(settings);
    sim.configure(settings);
    const unsigned before = sim.ntpRequests();
    EXPECT_EQ(exchangeWithServer(test::ipv4("127.0.12.7"), clock).result, SyncResult::SyncNoReply);
    EXPECT_EQ(sim.ntpRequests(), before + 1);
  }
  sim.configure("reply-from-other-port=0 reply-from-address=none");
  EXPECT_EQ(exchangeWithServer(test::ipv4("127.0.12.7"), clock).result, SyncResult::SyncOk);
}

TEST(ExchangeWithServer, ReportsTheFineOffsetAndTheRoundTrip) {
  Simulator sim("127.0.12.8", {"--offset", "1.25"});
  FakeClock clock;
  const ExchangeOutcome outcome = exchangeWithServer(test::ipv4("127.0.12.8"), clock);
  ASSERT_EQ(outcome.result, SyncResult::SyncOk);
  EXPECT_EQ(outcome.offsetSeconds, 1);
  // Local timestamps carry whole milliseconds, and loopback adds little.
  EXPECT_NEAR(static_cast<double>(outcome.offsetMicroseconds), 1250000.0, 20000.0);
  EXPECT_GE(outcome.delayMicroseconds, -2000);
  EXPECT_LT(outcome.delayMicroseconds, 500000);
}

}  // namespace
}  // namespace orlaven
