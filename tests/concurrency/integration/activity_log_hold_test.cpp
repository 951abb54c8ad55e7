// Another program holding the log for a moment: the append waits for it, but
// not for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "integration/sync_rig.h"
#include "support/file_hold.h"

namespace orlaven {
namespace {

TEST(ActivityLogHold, ALineWaitsForABriefHoldAndThenLands) {
  test::SyncRig rig("127.0.15.1", "127.0.15.1");
  ASSERT_TRUE(rig.log.appendLogLine("before"));
  test::FileHold hold(rig.log.path());
  ASSERT_TRUE(hold.held());
  // The stopwatch starts before the releasing thread exists: the hold then
  // lasts at least 300 ms of it however late either thread is scheduled.
  const auto start = std::chrono::steady_clock::now();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hold.release();
  });
  const bool appended = rig.log.appendLogLine("after");
  const auto took = std::chrono::steady_clock::now() - start;
  releaser.join();
  EXPECT_TRUE(appended);
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_EQ(rig.logLines(), (std::vector<std::string>{"before", "after"}));
}

TEST(ActivityLogHold, ALongHoldDropsTheLineAfterAboutTwoSeconds) {
  test::SyncRig rig("127.0.15.2", "127.0.15.2");
  test::FileHold hold(rig.log.path());
  ASSERT_TRUE(hold.held());
  bool appended = true;
  const auto took = test::timed([&] { appended = rig.log.appendLogLine("dropped"); });
  EXPECT_FALSE(appended);
  EXPECT_GE(took.count(), 1500);
  EXPECT_LT(took.count(), 4000);
  hold.release();
  EXPECT_TRUE(rig.logLines().empty());
}

}  // namespace
}  // namespace orlaven
