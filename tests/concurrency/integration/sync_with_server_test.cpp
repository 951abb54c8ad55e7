// syncWithServer against a simulated server: the offset it finds, the time it
// sets, and every way it can fail without setting the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "integration/sync_rig.h"
#include "support/simulator.h"
#include "sync/messages.h"
#include "sync/ntp_exchange.h"

namespace orlaven {
namespace {
// The using-directive reaches only this source's names, also in a unity build.
namespace ORLAVEN_UNITY_ID {

using namespace std::chrono;
using test::FakeClock;
using test::RecordingPanel;
using test::Simulator;
using test::SyncRig;

using test::utf8;

// Whole seconds of the real clock moved by `shift`.
std::int64_t shiftedNow(milliseconds shift) {
  return floor<seconds>(time_point_cast<milliseconds>(system_clock::now()) + shift)
      .time_since_epoch()
      .count();
}

platform::CalendarTime calendarNow() {
  return FakeClock::calendarOf(time_point_cast<milliseconds>(system_clock::now()));
}

// The clock lands on the server's time (plus the correction) to the
// millisecond, wherever it started; the line keeps the whole-second deviation
// truncated toward zero, without the correction.
TEST(SyncWithServer, SetsTheServersTimePlusTheCorrectionToTheMillisecond) {
  Simulator sim("127.0.12.1");
  struct Case {
    const char* serverOffset;    // server clock minus real clock, seconds
    microseconds serverLead;     // the same in microseconds
    milliseconds localShift;     // fake local clock minus real clock
    std::int32_t correction;     // seconds
    std::int32_t offsetSeconds;  // what the line reports
  };
  const std::vector<Case> cases{
      {"0.9", 900000us, 0ms, 0, 0},
      {"-0.7", -700000us, 0ms, 0, 0},
      {"2.5", 2500000us, 0ms, 0, 2},
      {"0.4", 400000us, 0ms, 3, 0},
      {"0", 0us, 0ms, -5, 0},
      {"-7.5", -7500000us, 0ms, 0, -7},
      {"0", 0us, 3500ms, 0, -3},
      {"0", 0us, -2500ms, 0, 2},
      {"0.25", 250000us, -1999ms, 0, 2},
      {"-120.5", -120500000us, 0ms, 2, -120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("offset ") + c.serverOffset + " shift " +
                 std::to_string(c.localShift.count()) + " correction " +
                 std::to_string(c.correction));
    sim.configure(std::string("offset=") + c.serverOffset);
    SyncRig rig("127.0.12.1", "127.0.12.99", c.correction);
    rig.clock.setShift(c.localShift);

    const auto started = steady_clock::now();
    EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel), SyncResult::SyncOk);
    const std::int64_t took = duration_cast<microseconds>(steady_clock::now() - started).count();

    // The offset is right to within half the exchange's round trip, and the
    // clock is set a moment after the reading it adds the offset to; both lie
    // inside the call, so its duration bounds the error whatever the load
    // (a few milliseconds when the machine is idle), plus the rounding to the
    // millisecond and the microsecond reads.
    const std::int64_t error =
        rig.clock.readUtcMicroseconds() -
        (FakeClock::realMicroseconds() + c.serverLead.count() + c.correction * 1000000LL);
    EXPECT_LE(std::llabs(error), took + 1000)
        << "error " << error << " us in a call of " << took << " us";

    const auto sets = rig.clock.setCalls();
    ASSERT_EQ(sets.size(), 1u);
    // The line shows the second just set and the offset without the correction.
    const std::string synced =
        formatMessage(LogMessage::MsgSyncedPrimary, FakeClock::calendarOfMilliseconds(sets[0]),
                      test::ipv4("127.0.12.1"), c.offsetSeconds);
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

  EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel),
            SyncResult::SyncStatusFailed);

  EXPECT_EQ(sim.statusRequests(), 1u);
  EXPECT_EQ(sim.ntpRequests(), 0u);
  EXPECT_TRUE(rig.clock.setCalls().empty());
  const auto address = test::ipv4("127.0.12.2");
  EXPECT_EQ(rig.logLinesUtf8(),
            (std::vector{utf8(formatMessage(LogMessage::MsgInvalidStatusPrimary, frozen, address)),
                         utf8(formatMessage(LogMessage::MsgCheckPrimaryFailed, frozen))}));
  EXPECT_TRUE(rig.published(PanelLine::Sync).empty());  // the check-failed line is never shown
}

TEST(SyncWithServer, AClockThatWasNotSetIsReportedWithTheCurrentTime) {
  Simulator sim("127.0.12.3", {"--offset", "30.5"});
  SyncRig rig("127.0.12.3", "127.0.12.99");
  rig.clock.setSetResult(false);
  const platform::CalendarTime frozen = calendarNow();
  rig.clock.freeze(frozen);

  EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel),
            SyncResult::SyncClockNotSet);

  EXPECT_EQ(rig.clock.setCalls().size(), 1u);
  EXPECT_EQ(rig.clock.readUtcMicroseconds(),
            FakeClock::epochOf(frozen) * 1000000 + frozen.millisecond * 1000);  // untouched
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
    const char* line;  // what the second line says, after its time prefix
  };
  const std::vector<Case> cases{
      {"ntp-length=47", SyncResult::SyncBadReply,
       "主NTP服务器127.0.12.4，校时应答无效：应答过短。"},
      {"ntp-length=20", SyncResult::SyncBadReply,
       "主NTP服务器127.0.12.4，校时应答无效：应答过短。"},
      // Server seconds past 2^31 of the local ones: no 32-bit offset.
      {"offset=2300000000", SyncResult::SyncBadReply,
       "主NTP服务器127.0.12.4，校时应答无效：偏差超出范围。"},
      {"silent-ntp=1", SyncResult::SyncNoReply, "主NTP服务器127.0.12.4，校时无应答。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    sim.configure(std::string("ntp-first-byte=28 ntp-length=48 offset=0 silent-ntp=0 ") +
                  c.settings);
    SyncRig rig("127.0.12.4", "127.0.12.99");
    const unsigned before = sim.ntpRequests();
    SyncResult result{};
    const auto took =
        test::timed([&] { result = syncWithServer(rig.context, ServerRole::Primary, rig.panel); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(sim.ntpRequests(), before + 1);
    EXPECT_LT(took.count(), 4000);
    EXPECT_TRUE(rig.clock.setCalls().empty());
    // The status line, then why no time was taken, logged and shown.
    const auto lines = rig.logLinesUtf8();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with(c.line)) << lines[1];
    EXPECT_EQ(rig.published(PanelLine::Sync), std::vector{lines[1]});
  }
}

TEST(SyncWithServer, ANewTimeThePlatformCannotConvertIsNotSet) {
  Simulator sim("127.0.12.5");
  SyncRig rig("127.0.12.5", "127.0.12.99");
  rig.clock.setConversionLimit(shiftedNow(0ms) - 1000);
  EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel), SyncResult::SyncBadReply);
  EXPECT_TRUE(rig.clock.setCalls().empty());
  const auto lines = rig.logLinesUtf8();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with("主NTP服务器127.0.12.5，校时应答无效：偏差超出范围。"))
      << lines[1];
}

// Every kind of reply that may be believed: leap indicator 0 to 2, any
// version, stratum 1 to 15, and a datagram longer than 48 bytes.
TEST(SyncWithServer, EveryAcceptedKindOfReplyIsEvaluated) {
  Simulator sim("127.0.12.6", {"--offset", "-4.5"});
  for (const char* settings : {"leap=1", "leap=2", "ntp-first-byte=0x04", "ntp-first-byte=0x24",
                               "ntp-first-byte=0x3C", "stratum=2", "stratum=15", "ntp-length=60"}) {
    SCOPED_TRACE(settings);
    sim.configure(std::string("ntp-first-byte=0x1C stratum=1 ntp-length=48 ") + settings);
    SyncRig rig("127.0.12.6", "127.0.12.99");
    EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel), SyncResult::SyncOk);
    ASSERT_EQ(rig.clock.setCalls().size(), 1u);
    EXPECT_EQ(
        rig.published(PanelLine::Sync),
        (std::vector{utf8(formatMessage(LogMessage::MsgSyncedPrimary,
                                        FakeClock::calendarOfMilliseconds(rig.clock.setCalls()[0]),
                                        test::ipv4("127.0.12.6"), -4))}));
  }
}

TEST(SyncWithServer, ARoleThatNamesNoServerSendsAndLogsNothing) {
  Simulator sim("127.0.12.9");
  SyncRig rig("127.0.12.9", "127.0.12.9");
  EXPECT_EQ(syncWithServer(rig.context, static_cast<ServerRole>(3), rig.panel),
            SyncResult::SyncBadRole);
  EXPECT_EQ(sim.statusRequests() + sim.ntpRequests(), 0u);
  EXPECT_TRUE(rig.logLines().empty());
  EXPECT_TRUE(rig.panel.events().empty());
}

TEST(ExchangeWithServer, ReportsTheFineOffsetAndTheRoundTrip) {
  Simulator sim("127.0.12.8", {"--offset", "1.25"});
  FakeClock clock;
  const auto started = steady_clock::now();
  const ExchangeOutcome outcome = exchangeWithServer(test::ipv4("127.0.12.8"), clock);
  const std::int64_t took = duration_cast<microseconds>(steady_clock::now() - started).count();
  ASSERT_EQ(outcome.result, SyncResult::SyncOk);
  EXPECT_EQ(outcome.offsetSeconds, 1);
  // The round trip lies within the call, give or take the NTP fraction's
  // rounding of the four timestamps (the server's may also cross ours by a
  // little on loopback), and the offset is right to within half of it, plus
  // that rounding.
  EXPECT_GE(outcome.delayMicroseconds, -2000);
  EXPECT_LE(outcome.delayMicroseconds, took + 1000);
  const std::int64_t halfTrip = std::max<std::int64_t>(outcome.delayMicroseconds, 0) / 2;
  EXPECT_LE(std::llabs(outcome.offsetMicroseconds - 1250000), halfTrip + 1000)
      << "round trip " << outcome.delayMicroseconds << " us";
}

}  // namespace ORLAVEN_UNITY_ID
}  // namespace
}  // namespace orlaven
