// The engine's stop (the classic program's exit, the service's stop) cuts
// every reply wait short (setDatagramWaitsCancelled). A cycle or a status
// query caught in such a wait ends where it stands: the server it stopped
// waiting for is not reported as failed, nothing after it is asked or logged,
// and the cycle counts neither as done nor as failed. Lines written before the
// stop stay.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/service_loop.h"
#include "integration/engine_rig.h"
#include "integration/sync_rig.h"
#include "platform/udp.h"
#include "support/simulator.h"
#include "sync/scheduler.h"
#include "sync/status_query.h"

namespace orlaven {
namespace {

using test::EngineRig;
using test::Simulator;
using test::SyncRig;

// Waits are cancelled for the life of the object, as from the service's stop
// to the end of its process; a failing test leaves them running for the next.
class WaitsCancelled {
 public:
  WaitsCancelled() { platform::setDatagramWaitsCancelled(true); }
  ~WaitsCancelled() { platform::setDatagramWaitsCancelled(false); }
  WaitsCancelled(const WaitsCancelled&) = delete;
  WaitsCancelled& operator=(const WaitsCancelled&) = delete;
};

// Runs `work` on a thread of its own, cancels the waits once `waiting` holds
// (the request is out, so the work is in its reply wait or about to be), and
// returns what `work` returned.
template <class Result>
Result cancelledOnceWaiting(const std::function<bool()>& waiting,
                            const std::function<Result()>& work) {
  std::future<Result> running = std::async(std::launch::async, work);
  EXPECT_TRUE(test::eventually(waiting));
  const WaitsCancelled stop;
  return running.get();
}

struct CutShortCase {
  const char* where;
  std::vector<std::string> primaryOptions;
  std::vector<std::string> backupOptions;
  // Which simulator's counter shows the wait has begun.
  bool waitOnBackup;
  bool waitForNtp;
  std::vector<std::string> linesBeforeTheStop;  // bodies, with the address 127.0.17.<n>
  unsigned backupStatusRequests;                // a second opinion asks the backup's status
};

TEST(StopInWait, ACycleCutShortEndsWhereItStandsAndAsksNoOne) {
  const std::string big = "offset=-2000.5";  // beyond 1000 s: the other server must confirm it
  const std::vector<CutShortCase> cases = {
      {"the primary's status reply", {"silent-status=1"}, {}, false, false, {}, 0},
      {"the primary's time reply",
       {"silent-ntp=1"},
       {},
       false,
       true,
       {"主NTP服务器127.0.17.3 OK，卫星数：8。"},
       0},
      {"the second opinion's status reply",
       {big},
       {"silent-status=1"},
       true,
       false,
       {"主NTP服务器127.0.17.5 OK，卫星数：8。"},
       1},
  };
  int n = 1;
  for (const CutShortCase& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string primaryAt = "127.0.17." + std::to_string(n);
    const std::string backupAt = "127.0.17." + std::to_string(n + 1);
    n += 2;
    Simulator primary(primaryAt, c.primaryOptions);
    Simulator backup(backupAt, c.backupOptions);
    SyncRig rig(primaryAt, backupAt);
    Simulator& waitedOn = c.waitOnBackup ? backup : primary;

    const CycleEnd end = cancelledOnceWaiting<CycleEnd>(
        [&] { return (c.waitForNtp ? waitedOn.ntpRequests() : waitedOn.statusRequests()) > 0; },
        [&] { return runSyncCycle(rig.context, rig.panel); });

    EXPECT_EQ(end, CycleEnd::Cancelled);
    EXPECT_EQ(rig.logBodiesUtf8(), c.linesBeforeTheStop);
    EXPECT_TRUE(rig.published(PanelLine::Sync).empty());
    EXPECT_EQ(backup.statusRequests(), c.backupStatusRequests);
    EXPECT_EQ(backup.ntpRequests(), 0u);
    EXPECT_TRUE(rig.clock.setCalls().empty());
    EXPECT_TRUE(rig.panel.cycleOutcomes().empty()) << "a cycle cut short is not a finished one";
  }
}

TEST(StopInWait, ACutShortCycleIsNotAFailureAndTheNextCycleRunsNormally) {
  Simulator primary("127.0.17.11");
  Simulator backup("127.0.17.12");
  SyncRig rig("127.0.17.11", "127.0.17.12");
  runSyncCycle(rig.context, rig.panel);
  ASSERT_EQ(rig.context.rate.estimator().goodCycles(), 1);

  // Both servers fall silent; three cycles in a row are cut short, as many as
  // real failures it takes to forget what the rate steering learnt.
  primary.configure("silent-status=1");
  backup.configure("silent-status=1");
  const std::size_t linesOfTheGoodCycle = rig.logLines().size();
  for (int i = 0; i < FrequencyEstimator::kForgetAfterFailedCycles; ++i) {
    EXPECT_EQ(
        cancelledOnceWaiting<CycleEnd>([&] { return primary.statusRequests() > unsigned(i) + 1; },
                                       [&] { return runSyncCycle(rig.context, rig.panel); }),
        CycleEnd::Cancelled);
  }
  EXPECT_EQ(rig.logLines().size(), linesOfTheGoodCycle);
  EXPECT_EQ(rig.context.rate.estimator().goodCycles(), 1)
      << "the cut-short cycles counted as failed";
  EXPECT_EQ(rig.panel.cycleOutcomes().size(), 1u);  // the good one only
  EXPECT_EQ(backup.statusRequests(), 0u);           // not even by the good cycle

  // Waits no longer cancelled: the silent primary times out and is reported
  // as before, and the backup, answering again, gives the time.
  backup.configure("silent-status=0");
  rig.panel.clear();
  EXPECT_EQ(runSyncCycle(rig.context, rig.panel), CycleEnd::Synced);
  const auto lines = rig.logBodiesUtf8();
  ASSERT_EQ(lines.size(), linesOfTheGoodCycle + 4);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end() - 1),
            (std::vector<std::string>{
                "主NTP服务器127.0.17.11，无效状态。",
                "检查主NTP服务器失败。",
                "备NTP服务器127.0.17.12 OK，卫星数：8。",
            }));
  const auto outcomes = rig.panel.cycleOutcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].synced);
  EXPECT_EQ(outcomes[0].role, ServerRole::Backup);
}

TEST(StopInWait, AQueryCutShortLogsNothingAndLeavesTheBackupAlone) {
  Simulator primary("127.0.17.21", {"silent-status=1"});
  Simulator backup("127.0.17.22");
  SyncRig rig("127.0.17.21", "127.0.17.22");
  const StatusQueryOutcome outcome = cancelledOnceWaiting<StatusQueryOutcome>(
      [&] { return primary.statusRequests() > 0; },
      [&] { return queryBothServers(rig.context, rig.panel); });
  EXPECT_TRUE(rig.logLines().empty());
  EXPECT_TRUE(rig.panel.events().empty());
  EXPECT_EQ(backup.statusRequests(), 0u);
  EXPECT_FALSE(outcome.healthy.has_value());
  ASSERT_EQ(outcome.servers.size(), 1u);
  EXPECT_EQ(outcome.servers[0].result, StatusResult::StatusCancelled);
}

// The whole engine stopped while its worker waits 2 s for the primary's
// status reply, as the classic program closed or the service stopped then:
// the stop ends before that wait would have, nothing is written for the
// primary, the backup is never asked; afterwards a reply wait runs to its
// limit again.
TEST(EngineStop, AStopDuringAReplyWaitEndsItAndWritesNothingForThatServer) {
  Simulator primary("127.0.18.1", {"silent-status=1"});
  Simulator backup("127.0.18.2");
  EngineRig rig;
  rig.engine.store().replace(EngineRig::siteSettings("127.0.18.1", "127.0.18.2"));
  rig.engine.start(rig.panel, [] {});
  rig.engine.startWorker();
  rig.engine.requestSync();
  ASSERT_TRUE(test::eventually([&] { return primary.statusRequests() > 0; }));

  EXPECT_LT(test::timed([&] { rig.engine.stop(); }), std::chrono::milliseconds(1500));
  EXPECT_TRUE(rig.logBodiesUtf8().empty());
  EXPECT_TRUE(rig.panel.cycleOutcomes().empty());
  EXPECT_EQ(backup.statusRequests(), 0u);
  EXPECT_EQ(rig.panel.buttonCalls(), (std::vector<bool>{false}));  // the request's, nothing after

  // The stop let go of the cancellation: a cycle of another rig waits and
  // reports the silent primary as before.
  SyncRig after("127.0.18.1", "127.0.18.2");
  EXPECT_EQ(runSyncCycle(after.context, after.panel), CycleEnd::Synced);
  EXPECT_EQ(after.logBodiesUtf8().front(), "主NTP服务器127.0.18.1，无效状态。");
}

TEST(EngineStop, AStopDuringTheQueryButtonsWaitEndsItAndWritesNothing) {
  Simulator primary("127.0.18.3", {"silent-status=1"});
  Simulator backup("127.0.18.4");
  EngineRig rig;
  rig.engine.store().replace(EngineRig::siteSettings("127.0.18.3", "127.0.18.4"));
  std::atomic<bool> ended{false};
  rig.engine.start(rig.panel, [&] { ended = true; });
  rig.engine.query();
  ASSERT_TRUE(test::eventually([&] { return primary.statusRequests() > 0; }));

  EXPECT_LT(test::timed([&] { rig.engine.stop(); }), std::chrono::milliseconds(1500));
  EXPECT_TRUE(ended.load());
  EXPECT_TRUE(rig.logBodiesUtf8().empty());
  EXPECT_EQ(backup.statusRequests(), 0u);
}

// The service's loop on its own thread: its stop ends the engine the same way.
TEST(EngineStop, TheServiceLoopsStopEndsAReplyWaitTheSameWay) {
  Simulator primary("127.0.18.5", {"silent-ntp=1"});
  Simulator backup("127.0.18.6");
  EngineRig rig;
  ServiceLoop loop(rig.engine, rig.panel,
                   [] { return EngineRig::siteSettings("127.0.18.5", "127.0.18.6"); });
  std::atomic<bool> firstRan{false};
  ASSERT_TRUE(loop.start([&] { firstRan = true; }));
  loop.requestSync();
  ASSERT_TRUE(test::eventually([&] { return primary.ntpRequests() > 0; }));

  EXPECT_LT(test::timed([&] { loop.stop(); }), std::chrono::milliseconds(1500));
  EXPECT_TRUE(firstRan.load());
  EXPECT_FALSE(rig.engine.workerRunning());
  // The status line written before the stop stays; nothing for the time reply.
  EXPECT_EQ(rig.logBodiesUtf8(),
            (std::vector<std::string>{"主NTP服务器127.0.18.5 OK，卫星数：8。"}));
  EXPECT_EQ(backup.statusRequests(), 0u);
  EXPECT_TRUE(rig.clock.setCalls().empty());
}

}  // namespace
}  // namespace orlaven
