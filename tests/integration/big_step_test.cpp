// A server healthy by its status but far off in its time moves the clock only
// when the other server confirms it: a GPS receiver after a week-number
// roll-over, or a server set to local time, cannot set a desk wrong alone;
// a desk whose own clock is years off, with two agreeing servers, is set.
#include <gtest/gtest.h>

#include <algorithm>

#include "integration/sync_rig.h"
#include "support/simulator.h"
#include "sync/messages.h"
#include "sync/ntp_exchange.h"
#include "sync/scheduler.h"

namespace orlaven {
namespace {

using test::FakeClock;
using test::Simulator;
using test::SyncRig;

constexpr std::int64_t kTwentyYears = 631152000;  // 20 x 365.25 days, seconds
// Offsets half a second past the whole seconds the lines name, so that the
// loopback's delay never truncates them to the next whole second.
const std::string kTwentyYearsBehind = "offset=-" + std::to_string(kTwentyYears) + ".5";

TEST(BigStep, APrimaryTwentyYearsBehindIsRefusedAndTheBackupUsed) {
  Simulator primary("127.0.42.1", {kTwentyYearsBehind});
  Simulator backup("127.0.42.2", {"offset=0.2"});
  SyncRig rig("127.0.42.1", "127.0.42.2");

  runSyncCycle(rig.context, rig.panel);

  const auto sets = rig.clock.setCalls();
  ASSERT_EQ(sets.size(), 1u);  // the backup's time only
  EXPECT_LE(std::llabs(sets[0] - (FakeClock::realMicroseconds() / 1000 + 200)), 100);
  EXPECT_EQ(rig.logBodiesUtf8(),
            (std::vector<std::string>{
                "主NTP服务器127.0.42.1 OK，卫星数：8。",
                "备NTP服务器127.0.42.2 OK，卫星数：8。",  // the second opinion's status
                "与主NTP服务器127.0.42.1发现偏差-631152000秒，超出范围，未校时。",
                "备NTP服务器127.0.42.2 OK，卫星数：8。",
                "与备NTP服务器127.0.42.2发现偏差0秒，已同步。",
            }));
  const auto outcomes = rig.panel.cycleOutcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].synced);
  EXPECT_EQ(outcomes[0].role, ServerRole::Backup);
}

TEST(BigStep, TwoAgreeingServersTwentyYearsBehindAreFollowed) {
  // The desk's own clock is the wrong one (a flat battery): both servers agree.
  Simulator primary("127.0.42.3", {kTwentyYearsBehind});
  Simulator backup("127.0.42.4", {"offset=-" + std::to_string(kTwentyYears - 1)});
  SyncRig rig("127.0.42.3", "127.0.42.4");

  runSyncCycle(rig.context, rig.panel);

  const auto sets = rig.clock.setCalls();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_LE(
      std::llabs(sets[0] - (FakeClock::realMicroseconds() / 1000 - kTwentyYears * 1000 - 500)),
      100);
  const auto lines = rig.logBodiesUtf8();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "备NTP服务器127.0.42.4 OK，卫星数：8。");
  EXPECT_EQ(lines[2], "与主NTP服务器127.0.42.3发现偏差-631152000秒，已同步。");
}

TEST(BigStep, APrimaryTwoHoursAheadWithASilentBackupIsRefused) {
  Simulator primary("127.0.42.5", {"offset=7200.5"});
  Simulator backup("127.0.42.6", {"silent-status=1", "silent-ntp=1"});
  SyncRig rig("127.0.42.5", "127.0.42.6");

  runSyncCycle(rig.context, rig.panel);

  EXPECT_TRUE(rig.clock.setCalls().empty());
  EXPECT_EQ(rig.logBodiesUtf8(), (std::vector<std::string>{
                                     "主NTP服务器127.0.42.5 OK，卫星数：8。",
                                     "备NTP服务器127.0.42.6，无效状态。",
                                     "与主NTP服务器127.0.42.5发现偏差7200秒，超出范围，未校时。",
                                     "备NTP服务器127.0.42.6，无效状态。",
                                     "检查备NTP服务器失败。",
                                     "同步主、备NTP服务器都失败。",
                                 }));
  const auto outcomes = rig.panel.cycleOutcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].synced) << "the tip and the icon show a failed cycle";
}

TEST(BigStep, ConfirmationNeedsADifferentServerThatAgreesWithinTwoSeconds) {
  struct Case {
    const char* what;
    std::string backupAddress;
    bool set;
  };
  Simulator primary("127.0.42.7", {"offset=3000"});
  Simulator agrees("127.0.42.8", {"offset=3001.5"});
  Simulator disagrees("127.0.42.9", {"offset=3002.5"});
  for (const Case& c :
       {Case{"within 2 s", "127.0.42.8", true}, Case{"2.5 s apart", "127.0.42.9", false},
        Case{"the same address twice", "127.0.42.7", false}}) {
    SCOPED_TRACE(c.what);
    SyncRig rig("127.0.42.7", c.backupAddress);
    EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel) == SyncResult::SyncOk,
              c.set);
    EXPECT_EQ(rig.clock.setCalls().size(), c.set ? 1u : 0u);
  }
  // Just under 1000 s needs no second opinion: the backup is not asked.
  primary.configure("offset=999.5");
  Simulator silent("127.0.42.10", {"silent-status=1", "silent-ntp=1"});
  SyncRig rig("127.0.42.7", "127.0.42.10");
  const unsigned asked = silent.statusRequests();
  EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel), SyncResult::SyncOk);
  EXPECT_EQ(silent.statusRequests(), asked);
}

TEST(TimeExchangeLines, ASilentTimePortIsNamedBeforeTheBackup) {
  Simulator primary("127.0.42.11", {"silent-ntp=1"});
  Simulator backup("127.0.42.12");
  SyncRig rig("127.0.42.11", "127.0.42.12");

  runSyncCycle(rig.context, rig.panel);

  EXPECT_EQ(rig.logBodiesUtf8(), (std::vector<std::string>{
                                     "主NTP服务器127.0.42.11 OK，卫星数：8。",
                                     "主NTP服务器127.0.42.11，校时无应答。",
                                     "备NTP服务器127.0.42.12 OK，卫星数：8。",
                                     "与备NTP服务器127.0.42.12发现偏差0秒，已同步。",
                                 }));
}

TEST(TimeExchangeLines, ARefusedReplyIsNamedWithItsReason) {
  Simulator primary("127.0.42.13", {"leap=3"});
  Simulator backup("127.0.42.14");
  SyncRig rig("127.0.42.13", "127.0.42.14");

  runSyncCycle(rig.context, rig.panel);

  const auto lines = rig.logBodiesUtf8();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "主NTP服务器127.0.42.13，校时应答无效：服务器未同步。");
  EXPECT_EQ(rig.published(PanelLine::Sync).size(), 2u);  // the refusal, then the backup's line
}

// 100 000 junk datagrams from another port of the server's own address,
// 5 000 ahead of each of the 20 replies of 10 cycles: the connected sockets
// never see them, and every genuine reply is taken.
TEST(Flood, NoGenuineReplyIsLostUnderAFloodFromAnotherPort) {
  Simulator primary("127.0.41.1", {"flood=5000"});
  SyncRig rig("127.0.41.1", "127.0.41.99");

  for (int i = 0; i < 10; ++i) runSyncCycle(rig.context, rig.panel);

  EXPECT_EQ(primary.straysSent(), 100000u);
  // Every cycle corrected the clock: the first by a step, the others (small)
  // by a slew; each logged its synchronised line.
  const auto lines = rig.logBodiesUtf8();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.ends_with("，已同步。"); }),
            10);
  EXPECT_EQ(rig.clock.setCalls().size(), 1u);
  const auto outcomes = rig.panel.cycleOutcomes();
  ASSERT_EQ(outcomes.size(), 10u);
  for (const CycleOutcome& o : outcomes) {
    EXPECT_TRUE(o.synced);
    EXPECT_EQ(o.role, ServerRole::Primary);
  }
  for (const std::string& line : rig.logLinesUtf8())
    EXPECT_EQ(line.find("无效状态"), std::string::npos) << line;
}

}  // namespace
}  // namespace orlaven

namespace orlaven {
namespace {

// The system refuses the rate (no time privilege): every cycle steps as it
// always did, with its usual line, and the refusal is logged once.
TEST(RateRefused, IsLoggedOnceAndTheCyclesStep) {
  test::Simulator primary("127.0.41.21");
  test::SyncRig rig("127.0.41.21", "127.0.41.99");
  rig.clock.setRefusedBySystem(true);
  for (int i = 0; i < 4; ++i) runSyncCycle(rig.context, rig.panel);
  const auto lines = rig.logBodiesUtf8();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "系统拒绝调整时钟速率，改为直接设置本机时间。"),
            1)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.ends_with("，已同步。"); }),
            4);
  EXPECT_EQ(rig.clock.setCalls().size(), 4u);
}

}  // namespace
}  // namespace orlaven
