// When cycles start, what ticks and requests do to the count and the buttons,
// and how the worker runs and stops. The cycle here is a stand-in; the real
// cycle against a simulated server is exercised by the integration tests.
#include "sync/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.h"
#include "support/recording_panel.h"

namespace orlaven {
namespace {

using test::eventually;
using test::RecordingPanel;

void setIntervalMinutes(SettingsStore& store, std::uint32_t minutes) {
  Settings s = defaultSettings();
  s.intervalMinutes = minutes;
  store.replace(s);
}

class SchedulerTest : public ::testing::Test {
 protected:
  void tick(int times) {
    for (int i = 0; i < times; ++i) scheduler.tickSecond(panel);
  }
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
  EXPECT_EQ(scheduler.elapsedSeconds(), 0u);
  EXPECT_FALSE(pass(60));
  tick(59);
  EXPECT_FALSE(pass(60));
  tick(1);
  EXPECT_TRUE(pass(60));
  EXPECT_EQ(cycles, 2);
}

TEST_F(SchedulerTest, IntervalZeroStartsACycleOnEveryPass) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pass(0));
  EXPECT_EQ(cycles, 3);
}

TEST_F(SchedulerTest, TwoRequestsBeforeAPassGiveOneCycle) {
  SettingsStore store;
  setIntervalMinutes(store, 30);
  scheduler.requestImmediateSync(panel, store);
  scheduler.requestImmediateSync(panel, store);
  EXPECT_EQ(scheduler.elapsedSeconds(), 1800u);
  EXPECT_TRUE(pass(1800));
  EXPECT_FALSE(pass(1800));
  EXPECT_EQ(cycles, 1);
}

TEST_F(SchedulerTest, TicksAreCountedWhileACycleRuns) {
  tick(10);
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
    scheduler.requestImmediateSync(panel, store);
  }));
  tick(1);  // the running cycle has ended: the buttons come back
  EXPECT_EQ(panel.buttonCalls(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(pass(60));  // and the request's cycle follows at once
  EXPECT_EQ(cycles, 2);
}

// The wait object: true when a wake is pending (consumes it), without sleeping.
bool wakePending(SyncScheduler& scheduler) {
  return scheduler.wakeSignal().waitUntil(WakeSignal::Clock::now());
}

TEST_F(SchedulerTest, OnlyTheTickThatMakesTheCountDueWakesTheWorker) {
  EXPECT_FALSE(wakePending(scheduler));
  tick(3);  // the worker has not said what it waits for: nothing wakes it
  EXPECT_FALSE(wakePending(scheduler));
  scheduler.armWake(5);
  tick(1);
  EXPECT_FALSE(wakePending(scheduler));
  tick(1);  // 5 of 5
  EXPECT_TRUE(wakePending(scheduler));
  EXPECT_FALSE(wakePending(scheduler));  // consumed
}

TEST_F(SchedulerTest, ARequestAndAReloadWakeTheWorkerWhateverTheCount) {
  SettingsStore store;
  setIntervalMinutes(store, 30);
  scheduler.armWake(1800);
  scheduler.requestImmediateSync(panel, store);
  EXPECT_TRUE(wakePending(scheduler));
  scheduler.settingsReloaded();
  EXPECT_TRUE(wakePending(scheduler));
}

TEST_F(SchedulerTest, AQueryKeepsTheButtonsDisabledUntilItEndsAndRunsOneAtATime) {
  pass(0);  // a cycle has ended: ticks enable the buttons
  panel.clear();
  EXPECT_TRUE(scheduler.beginQuery(panel));
  EXPECT_FALSE(scheduler.beginQuery(panel));  // a second press while it runs
  tick(2);                                    // ticks do not enable them meanwhile
  EXPECT_EQ(panel.buttonCalls(), (std::vector<bool>{false}));
  scheduler.endQuery(panel);
  tick(1);
  EXPECT_EQ(panel.buttonCalls(), (std::vector<bool>{false, true, true}));
  EXPECT_TRUE(scheduler.beginQuery(panel));
}

// A sync requested while the query runs (the tray's "立即同步" with the panel
// hidden, or the resume timer): the query's end must not bring the buttons
// back in the middle of the requested cycle.
TEST_F(SchedulerTest, AQueryEndingDuringARequestedCycleLeavesTheButtonsToTheCycle) {
  SettingsStore store;
  setIntervalMinutes(store, 1);
  pass(0);  // an earlier cycle has ended: ticks would enable the buttons
  panel.clear();
  ASSERT_TRUE(scheduler.beginQuery(panel));
  scheduler.requestImmediateSync(panel, store);
  tick(1);
  scheduler.endQuery(panel);  // the requested cycle has not run yet
  tick(1);
  EXPECT_EQ(panel.buttonCalls(), (std::vector<bool>{false, false}));
  EXPECT_TRUE(scheduler.runPassIfDue(60, [&] {
    tick(2);  // while the requested cycle runs
  }));
  EXPECT_EQ(panel.buttonCalls(), (std::vector<bool>{false, false}));
  tick(1);  // the first tick after it has ended
  EXPECT_EQ(panel.buttonCalls(), (std::vector<bool>{false, false, true}));

  // With the request served, a query's end enables them again at once.
  panel.clear();
  ASSERT_TRUE(scheduler.beginQuery(panel));
  scheduler.endQuery(panel);
  EXPECT_EQ(panel.buttonCalls(), (std::vector<bool>{false, true}));
}

TEST_F(SchedulerTest, AQueryEndingAfterTheRequestedCycleLeavesTheButtonsToTheNextTick) {
  SettingsStore store;
  setIntervalMinutes(store, 1);
  ASSERT_TRUE(scheduler.beginQuery(panel));
  scheduler.requestImmediateSync(panel, store);
  EXPECT_TRUE(pass(60));
  tick(1);  // the cycle has ended, but the query still runs
  panel.clear();
  tick(1);
  EXPECT_TRUE(panel.buttonCalls().empty());
  scheduler.endQuery(panel);  // the last tick saw no query: this one is the end
  tick(1);
  EXPECT_EQ(panel.buttonCalls(), (std::vector<bool>{true}));
}

// Runs `body` on a thread of its own; false when it has not returned within
// `limit` (the thread is then left to the end of the test process).
bool returnsWithin(std::function<void()> body, std::chrono::milliseconds limit) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([body = std::move(body), done] {
    body();
    done->set_value();
  }).detach();
  return finished.wait_for(limit) == std::future_status::ready;
}

TEST(SyncWorkerTest, StopWakesASleepingWorkerAtOnce) {
  // Shared with the stopping thread, which may outlive a failed test.
  struct Rig {
    Rig() { setIntervalMinutes(store, 30); }
    SyncScheduler scheduler;
    SettingsStore store;
    SyncWorker worker{scheduler, store, [] {}};
  };
  auto rig = std::make_shared<Rig>();
  rig->worker.start();
  // With no poll, only the wake in stop() can end the worker's sleep.
  EXPECT_TRUE(returnsWithin([rig] { rig->worker.stop(); }, std::chrono::seconds(5)));
}

// Interval 0: cycles back to back without a tick, never closer than the least spacing.
TEST(SyncWorkerTest, IntervalZeroRunsCyclesBackToBackKeepingTheLeastSpacing) {
  using Clock = std::chrono::steady_clock;
  SyncScheduler scheduler;
  SettingsStore store;
  setIntervalMinutes(store, 0);
  std::mutex mutex;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> cycles;  // start, end
  SyncWorker worker(scheduler, store, [&] {
    const auto start = Clock::now();
    std::lock_guard lock(mutex);
    cycles.emplace_back(start, Clock::now());
  });
  worker.start();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return cycles.size() >= 6;
  }));
  worker.stop();
  for (std::size_t i = 1; i < cycles.size(); ++i) {
    EXPECT_GE(cycles[i].first - cycles[i - 1].second, kMinCycleSpacing) << "cycle " << i;
  }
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
  ASSERT_TRUE(eventually([&] { return cycles.load() == 1 && scheduler.cycleDone(); }));

  for (int i = 0; i < 90; ++i) scheduler.tickSecond(panel);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(cycles.load(), 1);  // 90 of 120 ticks: not yet

  // A reload that lowers the interval below the count: the worker wakes,
  // reads it, and starts a cycle without another tick.
  setIntervalMinutes(store, 1);
  scheduler.settingsReloaded();
  EXPECT_TRUE(eventually([&] { return cycles.load() == 2; }));
  EXPECT_EQ(scheduler.elapsedSeconds(), 0u);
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
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    finished = true;
  });
  worker.start();
  ASSERT_TRUE(eventually([&] { return inside.load(); }));
  worker.stop();
  EXPECT_TRUE(finished.load());
  const int afterStop = cycles.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(cycles.load(), afterStop);
}

}  // namespace
}  // namespace orlaven

namespace orlaven {
namespace {

// The rate's next switch: the worker wakes for it without a tick, and sleeps
// untimed again once no switch is planned.
TEST(SyncWorkerTest, WakesForTheTimedWorkAndSleepsUntimedWhenNoneIsPlanned) {
  SyncScheduler scheduler;
  SettingsStore store;
  setIntervalMinutes(store, 30);
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  SyncWorker worker(
      scheduler, store, [] {},
      [&]() -> std::optional<WakeSignal::Clock::time_point> {
        std::lock_guard lock(mutex);
        ++calls;
        changed.notify_all();
        if (calls == 1) return WakeSignal::Clock::now() + std::chrono::milliseconds(20);
        return std::nullopt;
      });
  worker.start();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls >= 2; }));
  }
  // Nothing planned: the worker sleeps until woken, and stop wakes it.
  worker.stop();
  std::lock_guard lock(mutex);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace orlaven
