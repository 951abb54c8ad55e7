// The engine as the programs drive it, against simulated servers: a request,
// the seconds, the query with its end handed back to the driving thread, the
// engine's own clock sets kept apart from someone else's, and the stop.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "integration/engine_rig.h"
#include "support/eventually.h"
#include "support/simulator.h"

namespace orlaven {
namespace {

using test::EngineRig;
using test::eventually;
using test::RecordingPanel;
using test::Simulator;

// Starts the engine with its worker on two simulated servers and runs one
// requested cycle to its end.
void runOneRequestedCycle(EngineRig& rig, const char* primary, const char* backup) {
  rig.engine.store().replace(EngineRig::siteSettings(primary, backup));
  rig.engine.start(rig.panel, [] {});
  rig.engine.startWorker();
  rig.engine.requestSync();
  ASSERT_TRUE(eventually([&] { return rig.engine.scheduler().cycleDone(); }));
}

TEST(EngineTest, ARequestedCycleRunsOnTheWorkerAndTheNextSecondBringsTheButtonsBack) {
  Simulator primary("127.0.20.1");
  Simulator backup("127.0.20.2");
  EngineRig rig;
  ASSERT_NO_FATAL_FAILURE(runOneRequestedCycle(rig, "127.0.20.1", "127.0.20.2"));
  EXPECT_EQ(rig.panel.buttonCalls(), (std::vector<bool>{false}));
  rig.engine.tickSecond();
  EXPECT_EQ(rig.panel.buttonCalls(), (std::vector<bool>{false, true}));
  const std::vector<std::string> lines = rig.logBodiesUtf8();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "主NTP服务器127.0.20.1 OK，卫星数：8。");
  EXPECT_EQ(backup.statusRequests(), 0u);
  ASSERT_EQ(rig.panel.cycleOutcomes().size(), 1u);
  EXPECT_TRUE(rig.panel.cycleOutcomes()[0].synced);
  EXPECT_EQ(rig.clock.setCalls().size(), 1u);

  // The clock change that set caused is the engine's own: not a trigger.
  EXPECT_FALSE(rig.engine.noteTrigger(SyncTrigger::TimeChange).has_value());
  EXPECT_EQ(rig.engine.noteTrigger(SyncTrigger::Network), std::chrono::milliseconds(5000));
  EXPECT_FALSE(rig.engine.takeDueTrigger());
  rig.advance(std::chrono::milliseconds(5000));
  EXPECT_TRUE(rig.engine.takeDueTrigger());
}

TEST(EngineTest, AWakeOrSomeoneElsesSetStartsTheRateEstimatesSpansAgain) {
  Simulator primary("127.0.20.7");
  Simulator backup("127.0.20.8");
  EngineRig rig;
  ASSERT_NO_FATAL_FAILURE(runOneRequestedCycle(rig, "127.0.20.7", "127.0.20.8"));
  const FrequencyEstimator& estimator = rig.engine.context().rate.estimator();
  ASSERT_TRUE(estimator.holdsReference(0)) << "the cycle's measurement is the reference";

  // A network change, and the time change the cycle's own set caused, leave
  // the clock as it ran: the span goes on.
  rig.engine.noteTrigger(SyncTrigger::Network);
  ASSERT_FALSE(rig.engine.noteTrigger(SyncTrigger::TimeChange)) << "the engine's own";
  EXPECT_TRUE(estimator.holdsReference(0));
  rig.engine.noteTrigger(SyncTrigger::Resume);
  EXPECT_FALSE(estimator.holdsReference(0)) << "a wake";

  // A new reference, then a set by someone else (well after the engine's own).
  rig.engine.requestSync();
  ASSERT_TRUE(eventually([&] { return rig.engine.scheduler().cycleDone(); }));
  ASSERT_TRUE(estimator.holdsReference(0));
  rig.advance(std::chrono::milliseconds(6000));
  ASSERT_TRUE(rig.engine.noteTrigger(SyncTrigger::TimeChange));
  EXPECT_FALSE(estimator.holdsReference(0)) << "someone else's set";
}

TEST(EngineTest, AQueryRunsOnItsThreadAndItsEndIsTakenOnTheDrivingThread) {
  Simulator primary("127.0.20.3");
  Simulator backup("127.0.20.4");
  EngineRig rig;
  rig.engine.store().replace(EngineRig::siteSettings("127.0.20.3", "127.0.20.4"));
  std::atomic<int> ended{0};
  rig.engine.start(rig.panel, [&] { ++ended; });

  rig.engine.query();
  rig.engine.query();  // a second press while the first runs starts nothing
  ASSERT_TRUE(eventually([&] { return ended.load() == 1; }));
  EXPECT_EQ(rig.panel.buttonCalls(), (std::vector<bool>{false}));  // until its end is taken
  rig.engine.queryFinished();
  EXPECT_EQ(rig.panel.buttonCalls(), (std::vector<bool>{false, true}));
  EXPECT_EQ(primary.statusRequests(), 1u);
  EXPECT_EQ(rig.logBodiesUtf8(),
            (std::vector<std::string>{"主NTP服务器127.0.20.3 OK，卫星数：8。"}));
}

TEST(EngineTest, StopHandsTheClocksRateBackAndIsIdempotent) {
  EngineRig rig;
  const Settings settings = EngineRig::siteSettings("127.0.20.5", "127.0.20.6");
  rig.engine.store().replace(settings);
  rig.engine.start(rig.panel, [] {});
  rig.engine.startWorker();
  EXPECT_TRUE(rig.engine.workerRunning());
  // Two good cycles, as the worker's would be: the first steps, the second
  // slews its 72 ms, which sets a rate through the engine's clock.
  SyncContext& context = rig.engine.context();
  std::int64_t serverUs = 1'750'000'000'000'000LL;
  for (int i = 0; i < 2; ++i) {
    context.rate.cycleStarting(settings, context.clock);
    serverUs += 1800LL * 1000000;
    Measured measured;
    measured.offsetUs = -72000;  // 40 ppm of 30 minutes, us
    measured.nowUs = serverUs - measured.offsetUs;
    measured.delayUs = 400;
    measured.newTimeMs = serverUs / 1000;
    if (i == 0 || !context.rate.slew(measured, context.clock))
      context.rate.clockSet(measured, context.clock);
  }
  ASSERT_TRUE(rig.clock.rateInEffect().has_value());

  rig.engine.stop();
  EXPECT_FALSE(rig.engine.workerRunning());
  EXPECT_EQ(rig.clock.rateReleases(), 1u);
  EXPECT_FALSE(rig.clock.rateInEffect().has_value());
  rig.engine.stop();
  EXPECT_EQ(rig.clock.rateReleases(), 1u);
  // After the stop nothing reaches the panel.
  rig.panel.clear();
  rig.engine.requestSync();
  rig.engine.tickSecond();
  rig.engine.query();
  EXPECT_TRUE(rig.panel.events().empty());
}

}  // namespace
}  // namespace orlaven
