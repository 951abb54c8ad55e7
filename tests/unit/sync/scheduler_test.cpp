// When cycles start, what ticks and requests do to the count and the buttons,
// and how the worker runs and stops. The cycle here is a stand-in; the real
// cycle against a simulated server is exercised by the integration tests.
#include "sync/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "support/recording_panel.h"

namespace orlaven {
namespace {

using test::RecordingPanel;

// Polls `condition` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  // The deadline uses the steady clock, so a change of the system time neither shortens nor
  // extends the wait. The condition is tested before the deadline, so one that already holds
  // succeeds even with a zero limit.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Starts from the defaults, so whatever else the store held is replaced along with the interval.
void setIntervalMinutes(SettingsStore& store, std::uint32_t minutes) {
  Settings s = defaultSettings();
  s.intervalMinutes = minutes;
  store.replace(s);
}

// Drives the scheduler without a worker: ticks and passes run on the test's own thread, so a plain
// int is enough to count cycles.
class SchedulerTest : public ::testing::Test {
 protected:
  void tick(int times, unsigned id = kTickTimerId) {
    for (int i = 0; i < times; ++i) scheduler.tickSecond(id, panel);
  }
  // Takes seconds, whereas the store holds minutes: a setting of 30 corresponds to a pass of 1800.
  bool pass(std::uint32_t interval) {
    return scheduler.runPassIfDue(interval, [this] { ++cycles; });
  }

  SyncScheduler scheduler;
  RecordingPanel panel;
  int cycles = 0;
};

TEST_F(SchedulerTest, ACycleStartsEveryIntervalTicksCountedFromTheStartOfTheLast) {
  tick(59);
  EXPECT_FALSE(pass(60));
  tick(1);
  EXPECT_TRUE(pass(60));
  // The count went back to 0 when the cycle started, so the next one needs 60 further ticks.
  EXPECT_EQ(scheduler.elapsedSeconds(), 0u);
  EXPECT_FALSE(pass(60));
  tick(59);
  EXPECT_FALSE(pass(60));
  tick(1);
  EXPECT_TRUE(pass(60));
  EXPECT_EQ(cycles, 2);
}

TEST_F(SchedulerTest, OnlyTimerOneCounts) {
  tick(5, 2);
  EXPECT_EQ(scheduler.elapsedSeconds(), 0u);
  tick(5);
  EXPECT_EQ(scheduler.elapsedSeconds(), 5u);
}

TEST_F(SchedulerTest, IntervalZeroStartsACycleOnEveryPass) {
  // No tick is needed, since a count of 0 already reaches an interval of 0.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pass(0));
  EXPECT_EQ(cycles, 3);
}

TEST_F(SchedulerTest, TwoRequestsBeforeAPassGiveOneCycle) {
  SettingsStore store;
  setIntervalMinutes(store, 30);
  scheduler.requestImmediateSync(panel, store);
  scheduler.requestImmediateSync(panel, store);
  // A request raises the count to the full interval, 30 x 60 = 1800. The second sets the same
  // value instead of adding to it, so one pass uses up both.
  EXPECT_EQ(scheduler.elapsedSeconds(), 1800u);
  EXPECT_TRUE(pass(1800));
  EXPECT_FALSE(pass(1800));
  EXPECT_EQ(cycles, 1);
}

TEST_F(SchedulerTest, TicksAreCountedWhileACycleRuns) {
  tick(10);
  // The count is reset before the callback runs. A reset afterwards would lose these three ticks
  // and leave 0.
  EXPECT_TRUE(scheduler.runPassIfDue(10, [this] { tick(3); }));
  EXPECT_EQ(scheduler.elapsedSeconds(), 3u);
}

TEST_F(SchedulerTest, ALoweredIntervalThatTheCountHasReachedStartsACycleAtTheNextPass) {
  tick(90);
  EXPECT_FALSE(pass(120));
  EXPECT_EQ(scheduler.elapsedSeconds(), 90u);  // the reload does not reset the count
  EXPECT_TRUE(pass(60));
  EXPECT_EQ(cycles, 1);
}

TEST_F(SchedulerTest, TicksLeaveTheButtonsAloneUntilTheFirstCycleHasEnded) {
  tick(5);
  EXPECT_TRUE(panel.buttonCalls().empty());
  scheduler.runPassIfDue(0, [this] {
    tick(2);  // during the cycle: still not done
  });
  EXPECT_TRUE(panel.buttonCalls().empty());
  tick(2);
  EXPECT_EQ(panel.buttonCalls(), (std::vector<bool>{true, true}));  // every tick while done
}

TEST_F(SchedulerTest, ARequestDisablesTheButtonsUntilTheFirstTickAfterItsCycle) {
  SettingsStore store;
  setIntervalMinutes(store, 1);
  // Completes a cycle first, so that the request is what takes the done state away.
  pass(0);
  panel.clear();
  scheduler.requestImmediateSync(panel, store);
  EXPECT_FALSE(scheduler.cycleDone());
  tick(3);
  EXPECT_EQ(panel.buttonCalls(), (std::vector<bool>{false}));
  EXPECT_TRUE(pass(60));
  tick(1);
  EXPECT_EQ(panel.buttonCalls(), (std::vector<bool>{false, true}));
}

TEST_F(SchedulerTest, ARequestDuringACycleGetsOneMoreCycleAndButtonsAfterTheRunningOneEnds) {
  SettingsStore store;
  setIntervalMinutes(store, 1);
  tick(60);
  EXPECT_TRUE(scheduler.runPassIfDue(60, [&] {
    ++cycles;
    // The request fills the count after this cycle's start has reset it, so it outlasts the
    // running cycle and the next pass is due.
    scheduler.requestImmediateSync(panel, store);
  }));
  tick(1);  // the running cycle has ended: the buttons come back
  EXPECT_EQ(panel.buttonCalls(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(pass(60));  // and the request's cycle follows at once
  EXPECT_EQ(cycles, 2);
}

TEST(SyncWorkerTest, IntervalZeroRunsCyclesBackToBack) {
  SyncScheduler scheduler;
  SettingsStore store;
  setIntervalMinutes(store, 0);
  // Atomic because the worker's thread increments it while the test polls it.
  std::atomic<int> cycles{0};
  SyncWorker worker(scheduler, store, [&] { ++cycles; });
  worker.start();
  EXPECT_TRUE(eventually([&] { return cycles.load() >= 5; }));
  worker.stop();
}

TEST(SyncWorkerTest, ARequestStartsACycleAndTheIntervalIsReadOnEveryPass) {
  SyncScheduler scheduler;
  RecordingPanel panel;
  SettingsStore store;
  setIntervalMinutes(store, 2);
  std::atomic<int> cycles{0};
  SyncWorker worker(scheduler, store, [&] { ++cycles; });
  worker.start();

  scheduler.requestImmediateSync(panel, store);
  // The counter rises inside the callback, before the cycle is over, so cycleDone is awaited as
  // well.
  ASSERT_TRUE(eventually([&] { return cycles.load() == 1 && scheduler.cycleDone(); }));

  for (int i = 0; i < 90; ++i) scheduler.tickSecond(kTickTimerId, panel);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(cycles.load(), 1);  // 90 of 120 ticks: not yet

  // The 90 ticks already counted exceed the new 60 seconds. With no further tick or request, only
  // a fresh read of the store can start this cycle.
  setIntervalMinutes(store, 1);
  EXPECT_TRUE(eventually([&] { return cycles.load() == 2; }));
  worker.stop();
}

TEST(SyncWorkerTest, StopWaitsForTheRunningCycleAndNoCycleFollows) {
  SyncScheduler scheduler;
  SettingsStore store;
  setIntervalMinutes(store, 0);
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  std::atomic<int> cycles{0};
  SyncWorker worker(scheduler, store, [&] {
    ++cycles;
    inside = true;
    // Holds the cycle open long enough for the test to see `inside` and call stop while it still
    // runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    finished = true;
  });
  worker.start();
  ASSERT_TRUE(eventually([&] { return inside.load(); }));
  worker.stop();
  EXPECT_TRUE(finished.load());
  const int afterStop = cycles.load();
  // At interval zero a worker still running would start another cycle at once, so a short wait is
  // enough to expose it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(cycles.load(), afterStop);
}

}  // namespace
}  // namespace orlaven
