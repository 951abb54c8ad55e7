// Datagrams from anyone but the server are dropped while a reply is awaited:
// junk from another loopback address and from another port of the server
// reaches the client first, and the real reply, held 300 ms, is still taken;
// a reply from the wrong sender is never taken for the server's.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "integration/sync_rig.h"
#include "support/simulator.h"
#include "sync/messages.h"
#include "sync/ntp_exchange.h"
#include "sync/status_query.h"

namespace orlaven {
namespace {

using test::Simulator;
using test::SyncRig;

const std::vector<std::string> kStraysFirst{"delay-ms=300", "stray-from-address=127.0.16.9",
                                            "stray-from-other-port=1", "satellites=7",
                                            "offset=2.5"};

TEST(StrayDatagrams, TheStatusQueryWaitsOnForTheServersReply) {
  Simulator sim("127.0.16.1", kStraysFirst);
  SyncRig rig("127.0.16.1", "127.0.16.99");

  EXPECT_EQ(queryServerStatus(rig.context, ServerRole::Primary, rig.panel), StatusResult::StatusOk);

  EXPECT_EQ(sim.straysSent(), 2u);
  const auto lines = rig.logLinesUtf8();
  ASSERT_EQ(lines.size(), 1u);  // the OK line, and no invalid-status line
  EXPECT_NE(lines[0].find("主NTP服务器127.0.16.1 OK，卫星数：7。"), std::string::npos) << lines[0];
}

TEST(StrayDatagrams, TheExchangeWaitsOnForTheServersReply) {
  Simulator sim("127.0.16.2", kStraysFirst);
  test::FakeClock clock;

  const ExchangeOutcome outcome = exchangeWithServer(test::ipv4("127.0.16.2"), clock);

  EXPECT_EQ(sim.straysSent(), 2u);
  ASSERT_EQ(outcome.result, SyncResult::SyncOk);
  EXPECT_EQ(outcome.offsetSeconds, 2);
}

TEST(StrayDatagrams, AWholeSynchronisationGetsThroughBothWaits) {
  Simulator sim("127.0.16.3", kStraysFirst);
  SyncRig rig("127.0.16.3", "127.0.16.99");

  EXPECT_EQ(syncWithServer(rig.context, ServerRole::Primary, rig.panel), SyncResult::SyncOk);

  EXPECT_EQ(sim.straysSent(), 4u);  // two before each reply
  ASSERT_EQ(rig.clock.setCalls().size(), 1u);
  for (const std::string& line : rig.logLinesUtf8())
    EXPECT_EQ(line.find("无效状态"), std::string::npos) << line;
}

TEST(StrayDatagrams, OnlySilenceEndsTheWait) {
  // A silent server behind the junk: the verdicts are those of silence.
  Simulator sim("127.0.16.4", {"stray-from-address=127.0.16.9", "stray-from-other-port=1",
                               "silent-status=1", "silent-ntp=1"});
  SyncRig rig("127.0.16.4", "127.0.16.99");
  EXPECT_EQ(queryServerStatus(rig.context, ServerRole::Primary, rig.panel),
            StatusResult::StatusInvalid);
  EXPECT_EQ(exchangeWithServer(test::ipv4("127.0.16.4"), rig.clock).result,
            SyncResult::SyncNoReply);
  EXPECT_EQ(sim.straysSent(), 4u);
}

// A reply sent from anything but the asked address and port is no reply, for
// the status query and the exchange alike: the verdict is that of silence
// (the invalid-status line; no time), and the same server answering from its
// own port is taken again.
TEST(WrongSender, AReplyFromAnotherAddressOrPortIsNotTheReply) {
  struct Service {
    const char* what;
    const char* address;
    const char* otherAddress;  // where the wrong-address replies leave from
    std::function<unsigned(Simulator&)> requests;
    // Asks once; true when the answer was taken as the server's reply.
    std::function<bool(SyncRig&)> answered;
  };
  const Service services[] = {
      {"status query", "127.0.16.5", "127.0.99.5",
       [](Simulator& sim) { return sim.statusRequests(); },
       [](SyncRig& rig) {
         const platform::CalendarTime frozen{2024, 3, 5, 9, 7, 2, 123, 2};
         rig.clock.freeze(frozen);
         const StatusResult result = queryServerStatus(rig.context, ServerRole::Primary, rig.panel);
         if (result == StatusResult::StatusOk) return true;
         EXPECT_EQ(result, StatusResult::StatusInvalid);
         EXPECT_EQ(rig.logLines().back(), formatMessage(LogMessage::MsgInvalidStatusPrimary, frozen,
                                                        test::ipv4("127.0.16.5")));
         return false;
       }},
      {"exchange", "127.0.16.6", "127.0.99.6", [](Simulator& sim) { return sim.ntpRequests(); },
       [](SyncRig& rig) {
         const SyncResult result = exchangeWithServer(test::ipv4("127.0.16.6"), rig.clock).result;
         if (result == SyncResult::SyncOk) return true;
         EXPECT_EQ(result, SyncResult::SyncNoReply);
         return false;
       }},
  };
  for (const Service& service : services) {
    Simulator sim(service.address, {"satellites=8"});
    SyncRig rig(service.address, service.address);
    for (const std::string& sender : std::vector<std::string>{
             "reply-from-other-port=1 reply-from-address=none",
             std::string("reply-from-other-port=0 reply-from-address=") + service.otherAddress}) {
      SCOPED_TRACE(std::string(service.what) + ": " + sender);
      sim.configure(sender);
      const unsigned before = service.requests(sim);
      EXPECT_FALSE(service.answered(rig));
      EXPECT_EQ(service.requests(sim), before + 1);  // the request did reach the server
    }
    SCOPED_TRACE(service.what);
    sim.configure("reply-from-other-port=0 reply-from-address=none");
    EXPECT_TRUE(service.answered(rig));
  }
}

}  // namespace
}  // namespace orlaven
