// Forgeries from the server's own address and port (junk, short datagrams,
// replies with an originate that is not ours) are dropped and the wait goes
// on: the genuine reply behind them is taken. Only forgeries for the whole
// 2 s wait fail the server, with the last refusal's line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "integration/sync_rig.h"
#include "support/simulator.h"
#include "sync/messages.h"
#include "sync/ntp_exchange.h"
#include "sync/status_query.h"

namespace orlaven {
namespace {

using namespace std::chrono_literals;
using test::Simulator;
using test::SyncRig;

struct NtpForgery {
  const char* kind;    // forge-ntp=
  ReplyCheck check;    // why each is refused
  const char* reason;  // as the refused line names it
};

const NtpForgery kNtpForgeries[] = {
    {"junk", ReplyCheck::NotServerMode, "不是服务器应答"},
    {"short", ReplyCheck::TooShort, "应答过短"},
    {"originate", ReplyCheck::OriginateMismatch, "与请求不符"},
};

// The server 2.5 s ahead, its reply 5 ms behind the forgeries (which put it a
// day ahead: one taken would show as 86402 s).
const std::vector<std::string> kGenuine{"offset=2.5", "delay-ms=5", "satellites=7"};

TEST(ForgedReplies, TheExchangeTakesTheGenuineReplyBehindForgeries) {
  Simulator sim("127.0.19.1", kGenuine);
  test::FakeClock clock;
  for (const NtpForgery& f : kNtpForgeries) {
    for (const unsigned count : {1u, 3u, 100u}) {
      SCOPED_TRACE(std::string(f.kind) + " x" + std::to_string(count));
      sim.configure(std::string("forge-ntp=") + f.kind + " forge-count=" + std::to_string(count));
      const unsigned before = sim.forgedSent();
      const ExchangeOutcome outcome = exchangeWithServer(test::ipv4("127.0.19.1"), clock);
      EXPECT_EQ(sim.forgedSent(), before + count);
      ASSERT_EQ(outcome.result, SyncResult::SyncOk);
      EXPECT_EQ(outcome.offsetSeconds, 2);
      EXPECT_LE(std::llabs(outcome.offsetMicroseconds - 2500000), 50000);
    }
  }
}

TEST(ForgedReplies, TheStatusQueryTakesTheGenuineReplyBehindWrongLengths) {
  Simulator sim("127.0.19.2", kGenuine);
  for (const char* kind : {"short", "long"}) {
    for (const unsigned count : {1u, 3u, 100u}) {
      SCOPED_TRACE(std::string(kind) + " x" + std::to_string(count));
      sim.configure(std::string("forge-status=") + kind + " forge-count=" + std::to_string(count));
      SyncRig rig("127.0.19.2", "127.0.19.99");
      const unsigned before = sim.forgedSent();
      ServerStatus measured;
      EXPECT_EQ(queryServerStatus(rig.context, ServerRole::Primary, rig.panel, &measured),
                StatusResult::StatusOk);
      EXPECT_EQ(sim.forgedSent(), before + count);
      EXPECT_EQ(measured.satellites, 7u);  // not the forgeries' 99
      const auto lines = rig.logLinesUtf8();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].ends_with("主NTP服务器127.0.19.2 OK，卫星数：7。")) << lines[0];
    }
  }
}

TEST(ForgedReplies, AWholeSynchronisationGetsThroughForgeriesOnBothPorts) {
  Simulator sim("127.0.19.3", kGenuine);
  sim.configure("forge-status=short forge-ntp=originate forge-count=3");
  SyncRig rig("127.0.19.3", "127.0.19.99");

  EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel), SyncResult::SyncOk);

  EXPECT_EQ(sim.forgedSent(), 6u);
  const auto sets = rig.clock.setCalls();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_LE(std::llabs(sets[0] - (test::FakeClock::realMicroseconds() / 1000 + 2500)), 100);
  const auto lines = rig.logBodiesUtf8();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "主NTP服务器127.0.19.3 OK，卫星数：7。");
  EXPECT_EQ(lines[1], "与主NTP服务器127.0.19.3发现偏差2秒，已同步。");
}

// Forgeries over most of the wait, the genuine reply 1.6 s after the request:
// the wait went on through every forgery and took it. (The simulator stamps
// the reply on arrival, so its hold reads as path delay: 2.5 s - 1.6 s / 2.)
TEST(ForgedReplies, ALateGenuineReplyStillWinsOverForgeriesBeforeIt) {
  Simulator sim("127.0.19.4", {"offset=2.5", "delay-ms=1600", "forge-ntp=originate",
                               "forge-count=20", "forge-spread-ms=1500"});
  test::FakeClock clock;
  const ExchangeOutcome outcome = exchangeWithServer(test::ipv4("127.0.19.4"), clock);
  EXPECT_EQ(sim.forgedSent(), 20u);
  ASSERT_EQ(outcome.result, SyncResult::SyncOk);
  EXPECT_EQ(outcome.offsetSeconds, 1);
  EXPECT_LE(std::llabs(outcome.offsetMicroseconds - 1700000), 50000);
}

// Forgeries alone, arriving until after the wait's end: the exchange fails
// when its 2 s are spent, no sooner and not later, and the server's line
// names the refusal. The clock is left alone.
TEST(ForgedReplies, ForgeriesAloneForTheWholeWaitFailWithTheRefusalsLine) {
  Simulator sim("127.0.19.5",
                {"offset=2.5", "forge-only=1", "forge-count=30", "forge-spread-ms=3000"});
  for (const NtpForgery& f : kNtpForgeries) {
    SCOPED_TRACE(f.kind);
    sim.configure(std::string("forge-ntp=") + f.kind);
    SyncRig rig("127.0.19.5", "127.0.19.99");
    SyncResult result = SyncResult::SyncOk;
    const auto took =
        test::timed([&] { result = syncWithServer(rig.context, ServerRole::Primary, rig.panel); });
    EXPECT_EQ(result, SyncResult::SyncBadReply);
    EXPECT_GE(took, 1900ms);  // the wait did not end at the first forgery
    EXPECT_LT(took, 3000ms);  // nor did the later ones lengthen it
    EXPECT_TRUE(rig.clock.setCalls().empty());
    const auto lines = rig.logBodiesUtf8();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string("主NTP服务器127.0.19.5，校时应答无效：") + f.reason + "。");
    EXPECT_EQ(rig.published(PanelLine::Sync).size(), 1u);
  }
  // The outcome carries the reason too, as orlaven-check reports it.
  sim.configure("forge-ntp=originate");
  test::FakeClock clock;
  EXPECT_EQ(exchangeWithServer(test::ipv4("127.0.19.5"), clock).check,
            ReplyCheck::OriginateMismatch);
}

// Datagrams of the wrong length alone: the status query ends as a reply of
// the wrong length (no verdict, no line), the gate fails with its own line,
// and nothing goes to port 123.
TEST(ForgedReplies, WrongLengthsAloneFailTheStatusGate) {
  Simulator sim("127.0.19.6",
                {"forge-only=1", "forge-status=short", "forge-count=10", "forge-spread-ms=2500"});
  SyncRig rig("127.0.19.6", "127.0.19.99");
  EXPECT_EQ(queryServerStatus(rig.context, ServerRole::Primary, rig.panel),
            StatusResult::StatusShortReply);
  EXPECT_TRUE(rig.logLines().empty());

  EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel),
            SyncResult::SyncStatusFailed);
  EXPECT_EQ(sim.ntpRequests(), 0u);
  const auto lines = rig.logBodiesUtf8();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "检查主NTP服务器失败。");
}

// A flood from the server's own endpoint: the exchange reads on (at a bounded
// rate) to the end of its 2 s and refuses; the flood does not lengthen it.
TEST(ForgedReplies, AFloodFromTheServersEndpointEndsWithTheWait) {
  Simulator sim("127.0.19.7", {"forge-only=1", "forge-ntp=junk", "forge-count=20000"});
  test::FakeClock clock;
  ExchangeOutcome outcome;
  const auto took =
      test::timed([&] { outcome = exchangeWithServer(test::ipv4("127.0.19.7"), clock); });
  EXPECT_EQ(outcome.result, SyncResult::SyncBadReply);
  EXPECT_EQ(outcome.check, ReplyCheck::NotServerMode);
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 3000ms);
}

}  // namespace
}  // namespace orlaven
