// The query button's background query: one at a time, `finished` after it,
// and a join that waits for a running query.
#include "sync/query_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "support/recording_panel.h"
#include "sync/scheduler.h"

namespace orlaven {
namespace {

// As the panel drives it: the scheduler's record says whether a query runs,
// and a press while one runs starts nothing.
TEST(QueryThreadTest, RunsOneQueryAtATimeAndReportsItsEnd) {
  SyncScheduler scheduler;
  test::RecordingPanel panel;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  std::atomic<int> queries{0};
  std::promise<int> finishedAfter;  // the count of queries when `finished` ran
  bool first = true;
  QueryThread thread(
      [&] {
        ++queries;
        if (std::exchange(first, false)) entered.set_value();
        released.wait();
      },
      [&] { finishedAfter.set_value(queries.load()); });

  ASSERT_TRUE(scheduler.beginQuery(panel));
  ASSERT_TRUE(thread.start());
  entered.get_future().wait();
  EXPECT_TRUE(scheduler.queryRunning());
  EXPECT_FALSE(scheduler.beginQuery(panel));  // a second press while the first runs

  release.set_value();
  EXPECT_EQ(finishedAfter.get_future().get(), 1);
  thread.join();
  scheduler.endQuery(panel);  // what the posted end does on the panel's thread
  EXPECT_FALSE(scheduler.queryRunning());
  EXPECT_EQ(queries.load(), 1);
}

TEST(QueryThreadTest, ANewQueryStartsOnceTheLastHasEnded) {
  std::atomic<int> queries{0};
  QueryThread thread([&] { ++queries; }, nullptr);
  ASSERT_TRUE(thread.start());
  thread.join();
  ASSERT_TRUE(thread.start());
  thread.join();
  EXPECT_EQ(queries.load(), 2);
}

TEST(QueryThreadTest, DestructionWaitsForARunningQuery) {
  std::atomic<bool> ended{false};
  std::promise<void> entered;
  {
    QueryThread thread(
        [&] {
          entered.set_value();
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          ended = true;
        },
        nullptr);
    ASSERT_TRUE(thread.start());
    entered.get_future().wait();
  }
  EXPECT_TRUE(ended.load());
}

}  // namespace
}  // namespace orlaven
