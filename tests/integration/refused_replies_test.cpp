// Replies that cannot be right are refused: nothing is set, this server
// counts as failed and the cycle goes on to the backup.
#include <gtest/gtest.h>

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

struct Refused {
  const char* settings;
  ReplyCheck check;
  const char* reason;  // as the refused line names it
};

// Each word set is applied over a healthy reply; a 10-year offset makes any
// reply that slipped through move the clock visibly.
const std::vector<Refused> kRefused{
    {"stratum=0", ReplyCheck::BadStratum, "层级无效"},  // kiss-o'-death
    {"stratum=16", ReplyCheck::BadStratum, "层级无效"},
    {"leap=3", ReplyCheck::NotSynchronised, "服务器未同步"},
    {"leap=3 stratum=0", ReplyCheck::NotSynchronised, "服务器未同步"},
    {"mode=3", ReplyCheck::NotServerMode, "不是服务器应答"},
    {"mode=5", ReplyCheck::NotServerMode, "不是服务器应答"},
    {"ntp-first-byte=0", ReplyCheck::NotServerMode, "不是服务器应答"},
    {"zero-transmit=1", ReplyCheck::ZeroTransmit, "无发送时间"},
    {"originate=zero", ReplyCheck::OriginateMismatch, "与请求不符"},
    {"originate=altered", ReplyCheck::OriginateMismatch, "与请求不符"},
    {"originate=replayed", ReplyCheck::OriginateMismatch, "与请求不符"},
    {"ntp-length=47", ReplyCheck::TooShort, "应答过短"},
};

constexpr const char* kHealthy =
    "ntp-first-byte=0x1C stratum=1 zero-transmit=0 originate=echo ntp-length=48 ";

TEST(RefusedReplies, EachIsABadReplyAndSetsNothing) {
  Simulator sim("127.0.15.1", {"offset=315360000"});
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.settings);
    sim.configure(std::string(kHealthy) + r.settings);
    SyncRig rig("127.0.15.1", "127.0.15.99");
    // One request first, so a replay has an earlier request to repeat.
    FakeClock earlier;
    exchangeWithServer(test::ipv4("127.0.15.1"), earlier);

    EXPECT_EQ(exchangeWithServer(test::ipv4("127.0.15.1"), rig.clock).check, r.check);
    EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel),
              SyncResult::SyncBadReply);
    EXPECT_TRUE(rig.clock.setCalls().empty());
    // The status line, then the refusal with its reason, logged and shown.
    const auto lines = rig.logLinesUtf8();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        lines[1].ends_with(std::string("主NTP服务器127.0.15.1，校时应答无效：") + r.reason + "。"))
        << lines[1];
    EXPECT_EQ(rig.published(PanelLine::Sync), std::vector{lines[1]});
  }
}

TEST(RefusedReplies, TheCycleGoesOnToTheBackup) {
  Simulator primary("127.0.15.2", {"offset=315360000"});
  Simulator backup("127.0.15.3", {"offset=-1.5"});
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.settings);
    primary.configure(std::string(kHealthy) + r.settings);
    SyncRig rig("127.0.15.2", "127.0.15.3");
    FakeClock earlier;
    exchangeWithServer(test::ipv4("127.0.15.2"), earlier);

    runSyncCycle(rig.context, rig.panel);

    const auto sets = rig.clock.setCalls();
    ASSERT_EQ(sets.size(), 1u);  // the backup's time, never the primary's
    EXPECT_LE(std::llabs(sets[0] - (FakeClock::realMicroseconds() / 1000 - 1500)), 100);
    const auto lines = rig.logLinesUtf8();
    ASSERT_EQ(lines.size(), 4u);  // primary status and refusal, backup status, backup synced
    EXPECT_TRUE(lines[1].ends_with(r.reason + std::string("。"))) << lines[1];
    EXPECT_EQ(lines[3], platform::gbkToUtf8(formatMessage(
                            LogMessage::MsgSyncedBackup, FakeClock::calendarOfMilliseconds(sets[0]),
                            test::ipv4("127.0.15.3"), -1)));
  }
}

}  // namespace
}  // namespace orlaven
