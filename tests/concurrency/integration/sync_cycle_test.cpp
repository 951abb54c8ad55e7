// One synchronisation cycle against two simulated servers, and the worker that
// runs cycles on schedule and on request.
#include <gtest/gtest.h>

#include <future>

#include "integration/sync_rig.h"
#include "support/simulator.h"
#include "sync/messages.h"
#include "sync/scheduler.h"

namespace orlaven {
namespace {

using test::Simulator;
using test::SyncRig;

using test::utf8;

using test::kFrozen;

// With no offset set on the simulator the reported deviation is 0, and the cycle ends once the
// primary has given the time.
TEST(SyncCycle, AHealthyPrimaryLeavesTheBackupAlone) {
  Simulator primary("127.0.13.1", {"--satellites", "6"});
  Simulator backup("127.0.13.2");
  SyncRig rig("127.0.13.1", "127.0.13.2");
  runSyncCycle(rig.context, rig.panel);
  // Both counters are unsigned, so a sum of zero means the backup was asked neither for its status
  // nor for the time.
  EXPECT_EQ(backup.statusRequests() + backup.ntpRequests(), 0u);
  ASSERT_EQ(rig.clock.setCalls().size(), 1u);
  const auto lines = rig.logLinesUtf8();
  ASSERT_EQ(lines.size(), 2u);
  // The clock runs on during this test, so the expected line is built from the very time handed to
  // the clock, not from a later reading.
  EXPECT_EQ(lines[1],
            utf8(formatMessage(LogMessage::MsgSyncedPrimary,
                               test::FakeClock::calendarOfMilliseconds(rig.clock.setCalls()[0]),
                               test::ipv4("127.0.13.1"), 0)));
}

// Zero satellites fails the primary at its status check, so it is never asked for the time. The
// backup then goes through both steps itself.
TEST(SyncCycle, AFailingPrimaryFallsBackToTheBackupsTime) {
  Simulator primary("127.0.13.3", {"--satellites", "0"});
  Simulator backup("127.0.13.4", {"--offset", "-3.5", "--satellites", "9"});
  SyncRig rig("127.0.13.3", "127.0.13.4");
  runSyncCycle(rig.context, rig.panel);

  EXPECT_EQ(primary.ntpRequests(), 0u);
  ASSERT_EQ(rig.clock.setCalls().size(), 1u);
  // The backup runs 3.5 s behind; the line truncates toward zero, so -3.5 is reported as -3, not
  // -4.
  const std::string synced = formatMessage(
      LogMessage::MsgSyncedBackup, test::FakeClock::calendarOfMilliseconds(rig.clock.setCalls()[0]),
      test::ipv4("127.0.13.4"), -3);
  const auto lines = rig.logLinesUtf8();
  ASSERT_EQ(lines.size(), 4u);
  // Prefixes hold the current time; the bodies are what matters here.
  const auto body = [](const std::string& line) { return line.substr(line.find("]:") + 2); };
  EXPECT_EQ(body(lines[0]), "主NTP服务器127.0.13.3，无卫星数。");
  EXPECT_EQ(body(lines[1]), "检查主NTP服务器失败。");
  EXPECT_EQ(body(lines[2]), "备NTP服务器127.0.13.4 OK，卫星数：9。");
  EXPECT_EQ(lines[3], utf8(synced));
  // The panel's sync line receives the final result alone, although four lines were logged on the
  // way to it.
  EXPECT_EQ(rig.published(PanelLine::Sync), (std::vector{utf8(synced)}));
}

// The two servers fail at different steps: the primary at its status, the backup after a good
// status, because a first byte of 0 carries NTP mode 0 where a server's reply has mode 4.
TEST(SyncCycle, BothFailingEndWithTheBothFailedLineAfterTheirOwn) {
  Simulator primary("127.0.13.5", {"--status", "0"});
  Simulator backup("127.0.13.6", {"--ntp-first-byte", "0"});
  SyncRig rig("127.0.13.5", "127.0.13.6");
  // A frozen clock gives every line the same time prefix, so whole lines can be compared, not just
  // their bodies.
  rig.clock.freeze(kFrozen);
  runSyncCycle(rig.context, rig.panel);

  EXPECT_TRUE(rig.clock.setCalls().empty());
  const std::string bothFailed = formatMessage(LogMessage::MsgSyncBothFailed, kFrozen);
  const std::string refused =
      "[2024年 3月 5日 9时 7分 2秒]:备NTP服务器127.0.13.6，校时应答无效：不是服务器应答。";
  EXPECT_EQ(
      rig.logLinesUtf8(),
      (std::vector{
          utf8(formatMessage(LogMessage::MsgInvalidStatusPrimary, kFrozen,
                             test::ipv4("127.0.13.5"))),
          utf8(formatMessage(LogMessage::MsgCheckPrimaryFailed, kFrozen)),
          utf8(formatMessage(LogMessage::MsgStatusOkBackup, kFrozen, test::ipv4("127.0.13.6"), 8)),
          refused,
          utf8(bothFailed),
      }));
  // The refused time reply and the closing line are shown; the status lines and the check-failed
  // line go to the log without appearing here.
  EXPECT_EQ(rig.published(PanelLine::Sync), (std::vector{refused, utf8(bothFailed)}));
}

// The worker with the real cycle: it sleeps until the count of ticks reaches
// the interval or a request comes.
TEST(SyncWorkerScenario, IntervalZeroSynchronisesBackToBack) {
  // One simulator stands at both addresses, so its counters cover whichever role is asked.
  Simulator sim("127.0.14.1");
  SyncRig rig("127.0.14.1", "127.0.14.1");
  rig.setIntervalMinutes(0);
  SyncScheduler scheduler;
  SyncWorker worker(scheduler, rig.context, rig.panel);
  worker.start();
  // Neither a tick nor a request is given, so the three clock settings can come only from the zero
  // interval.
  EXPECT_TRUE(test::eventually([&] { return rig.clock.setCalls().size() >= 3; }));
  worker.stop();
  EXPECT_GE(sim.ntpRequests(), 3u);
}

// One minute is 60 ticks: after 59 nothing may be sent, and the 60th starts the cycle, however
// little real time has passed.
TEST(SyncWorkerScenario, TheIntervalCountsTicksNotTime) {
  Simulator sim("127.0.14.2");
  SyncRig rig("127.0.14.2", "127.0.14.2");
  rig.setIntervalMinutes(1);
  SyncScheduler scheduler;
  SyncWorker worker(scheduler, rig.context, rig.panel);
  worker.start();
  for (int i = 0; i < 59; ++i) scheduler.tickSecond(rig.panel);
  // That nothing happens cannot be polled for, so the worker gets a moment in which a premature
  // cycle would show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sim.statusRequests(), 0u);
  scheduler.tickSecond(rig.panel);
  EXPECT_TRUE(test::eventually([&] { return scheduler.cycleDone(); }));
  EXPECT_EQ(sim.ntpRequests(), 1u);
  worker.stop();
}

TEST(SyncWorkerScenario, ARequestRunsOneCycleAndTheButtonsReturnOnTheNextTick) {
  Simulator sim("127.0.14.3");
  SyncRig rig("127.0.14.3", "127.0.14.3");
  SyncScheduler scheduler;
  SyncWorker worker(scheduler, rig.context, rig.panel);
  worker.start();

  scheduler.requestImmediateSync(rig.panel, rig.store);
  ASSERT_TRUE(test::eventually([&] { return scheduler.cycleDone(); }));
  // Leaves time for a wrongly repeated cycle to reach the simulator before the requests are
  // counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sim.statusRequests(), 1u);
  EXPECT_EQ(sim.ntpRequests(), 1u);
  // The request disabled the buttons, and the finished cycle has not enabled them; the next tick
  // does that.
  EXPECT_EQ(rig.panel.buttonCalls(), (std::vector<bool>{false}));
  scheduler.tickSecond(rig.panel);
  EXPECT_EQ(rig.panel.buttonCalls(), (std::vector<bool>{false, true}));
  worker.stop();
}

TEST(SyncWorkerScenario, TicksGoOnCountingWhileACycleRuns) {
  Simulator sim("127.0.14.4");
  SyncRig rig("127.0.14.4", "127.0.14.4");
  SyncScheduler scheduler;
  // The real cycle, held open after its exchange until the test has ticked, so
  // the ticks land inside it whatever the machine's speed.
  std::promise<void> exchanged;
  // Two promises form a handshake: the first tells the test that the exchange is over, the second
  // lets the cycle return. Each can be set once only, so a second cycle would throw at set_value.
  std::promise<void> ticked;
  std::shared_future<void> tickedDone = ticked.get_future().share();
  SyncWorker worker(scheduler, rig.store, [&] {
    runSyncCycle(rig.context, rig.panel);
    exchanged.set_value();
    tickedDone.wait();
  });
  worker.start();

  scheduler.requestImmediateSync(rig.panel, rig.store);
  exchanged.get_future().wait();
  // The clock is already set, but the cycle counts as done only after its callable returns.
  EXPECT_FALSE(scheduler.cycleDone());
  for (int i = 0; i < 3; ++i) scheduler.tickSecond(rig.panel);
  ticked.set_value();
  ASSERT_TRUE(test::eventually([&] { return scheduler.cycleDone(); }));
  // Were the count restarted when the cycle ends, the three ticks given inside it would be lost
  // and this would read 0.
  EXPECT_EQ(scheduler.elapsedSeconds(), 3u);  // counted from the cycle's start
  EXPECT_EQ(rig.clock.setCalls().size(), 1u);
  EXPECT_EQ(sim.ntpRequests(), 1u);
  worker.stop();
}

}  // namespace
}  // namespace orlaven
