// Replies that cannot be right are refused: nothing is set, this server
// counts as failed (its line names the reason) and the cycle goes on to the
// backup. The reasons themselves are those of ReplyCheck (see ntp_packet_test).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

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
  int host;          // the last octet of its primary's address, 127.0.18.<host>
  const char* name;  // the case's name in the test's
  const char* settings;
  const char* reason;  // as the refused line names it
};

// Each word set is applied over a healthy reply; a 10-year offset makes any
// reply that slipped through move the clock visibly. A refused datagram is
// dropped and the wait goes on, so each case waits out its 2 s: each is a
// test of its own, with addresses of its own, so that they run side by side.
const Refused kRefused[] = {
    {10, "KissOfDeath", "stratum=0", "层级无效"},
    {11, "Stratum16", "stratum=16", "层级无效"},
    {12, "Leap3", "leap=3", "服务器未同步"},
    {13, "Leap3Stratum0", "leap=3 stratum=0", "服务器未同步"},
    {14, "ClientMode", "mode=3", "不是服务器应答"},
    {15, "BroadcastMode", "mode=5", "不是服务器应答"},
    {16, "FirstByteZero", "ntp-first-byte=0", "不是服务器应答"},
    {17, "ZeroTransmit", "zero-transmit=1", "无发送时间"},
    {18, "OriginateZero", "originate=zero", "与请求不符"},
    {19, "OriginateAltered", "originate=altered", "与请求不符"},
    {20, "OriginateReplayed", "originate=replayed", "与请求不符"},
    {21, "Length47", "ntp-length=47", "应答过短"},
};

std::string primaryOf(const Refused& r) {
  return "127.0.18." + std::to_string(r.host);
}
std::string backupOf(const Refused& r) {
  return "127.0.18." + std::to_string(r.host + 30);
}

// The case's name in ctest's list, instead of its bytes.
void PrintTo(const Refused& r, std::ostream* out) {
  *out << r.settings;
}

class RefusedReplies : public ::testing::TestWithParam<Refused> {};

// One healthy exchange first, so a replay has an earlier request to repeat.
void askOnceHealthy(const std::string& address) {
  FakeClock earlier;
  ASSERT_EQ(exchangeWithServer(test::ipv4(address), earlier).result, SyncResult::SyncOk);
}

TEST_P(RefusedReplies, EachIsABadReplyAndSetsNothing) {
  const Refused& r = GetParam();
  const std::string address = primaryOf(r);
  Simulator sim(address, {"offset=315360000"});
  askOnceHealthy(address);
  sim.configure(r.settings);
  SyncRig rig(address, "127.0.18.99");

  EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel), SyncResult::SyncBadReply);
  EXPECT_TRUE(rig.clock.setCalls().empty());
  // The status line, then the refusal with its reason, logged and shown.
  const auto lines = rig.logLinesUtf8();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with("主NTP服务器" + address + "，校时应答无效：" + r.reason + "。"))
      << lines[1];
  EXPECT_EQ(rig.published(PanelLine::Sync), std::vector{lines[1]});
}

TEST_P(RefusedReplies, TheCycleGoesOnToTheBackup) {
  const Refused& r = GetParam();
  const std::string primaryAt = primaryOf(r);
  const std::string backupAt = backupOf(r);
  Simulator primary(primaryAt, {"offset=315360000"});
  Simulator backup(backupAt, {"offset=-1.5"});
  askOnceHealthy(primaryAt);
  primary.configure(r.settings);
  SyncRig rig(primaryAt, backupAt);

  runSyncCycle(rig.context, rig.panel);

  const auto sets = rig.clock.setCalls();
  ASSERT_EQ(sets.size(), 1u);  // the backup's time, never the primary's
  EXPECT_LE(std::llabs(sets[0] - (FakeClock::realMicroseconds() / 1000 - 1500)), 100);
  const auto lines = rig.logLinesUtf8();
  ASSERT_EQ(lines.size(), 4u);  // primary status and refusal, backup status, backup synced
  EXPECT_TRUE(lines[1].ends_with(r.reason + std::string("。"))) << lines[1];
  EXPECT_EQ(lines[3], platform::gbkToUtf8(formatMessage(LogMessage::MsgSyncedBackup,
                                                        FakeClock::calendarOfMilliseconds(sets[0]),
                                                        test::ipv4(backupAt), -1)));
}

INSTANTIATE_TEST_SUITE_P(Each, RefusedReplies, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orlaven
