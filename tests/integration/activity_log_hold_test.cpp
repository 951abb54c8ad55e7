// Another program holding the log for a moment: the append waits for it, but
// not for ever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "integration/sync_rig.h"

namespace orlaven {
namespace {

// Holds the file the way another appender does, until destroyed.
class ForeignHold {
 public:
  explicit ForeignHold(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT, 0644)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~ForeignHold() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(ActivityLogHold, ALineWaitsForABriefHoldAndThenLands) {
  test::SyncRig rig("127.0.15.1", "127.0.15.1");
  ASSERT_TRUE(rig.log.appendLogLine("before"));
  ForeignHold hold(rig.log.path());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hold.release();
  });
  bool appended = false;
  const auto took = test::timed([&] { appended = rig.log.appendLogLine("after"); });
  releaser.join();
  EXPECT_TRUE(appended);
  EXPECT_GE(took.count(), 250);
  EXPECT_EQ(rig.logLines(), (std::vector<std::string>{"before", "after"}));
}

TEST(ActivityLogHold, ALongHoldDropsTheLineAfterAboutTwoSeconds) {
  test::SyncRig rig("127.0.15.2", "127.0.15.2");
  ForeignHold hold(rig.log.path());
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
