// The service's loop, driven turn by turn on the test's thread with a time of
// the test's own (the engine's worker and query still run on their threads,
// against simulated servers): the look for a configuration, the requests, the
// settled triggers, the reload and the second after a sleep.
#include "engine/service_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "integration/engine_rig.h"
#include "support/eventually.h"
#include "support/simulator.h"

namespace orlaven {
namespace {

using namespace std::chrono_literals;
using test::EngineRig;
using test::eventually;
using test::Simulator;

class ServiceLoopTest : public ::testing::Test {
 protected:
  // The configuration the loop reads from now on; nothing: none to be had.
  void setConfig(std::optional<Settings> settings) {
    std::lock_guard lock(mutex_);
    config_ = std::move(settings);
  }
  unsigned reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Lets `span` of the test's time pass, turning whenever the loop would wake.
  void runFor(std::chrono::milliseconds span) {
    while (span > 0ms) {
      const std::chrono::milliseconds step = std::min(loop.turn(), span);
      rig.advance(step);
      span -= step;
    }
    loop.turn();
  }
  std::size_t cycles() const { return rig.panel.cycleOutcomes().size(); }

  std::mutex mutex_;
  std::optional<Settings> config_;
  unsigned reads_ = 0;
  EngineRig rig;
  ServiceLoop loop{rig.engine, rig.panel,
                   [this] {
                     std::lock_guard lock(mutex_);
                     ++reads_;
                     return config_;
                   },
                   [this] { return rig.now(); }};
};

TEST_F(ServiceLoopTest, WithoutAConfigurationItLooksEveryFiveSecondsAndStartsOnceOneIsRead) {
  Simulator primary("127.0.19.1");
  Simulator backup("127.0.19.2");
  loop.begin();
  EXPECT_EQ(reads(), 1u);
  EXPECT_FALSE(loop.configured());

  // Requests and seconds count for nothing meanwhile.
  loop.requestSync();
  loop.requestQuery();
  runFor(3s);
  EXPECT_EQ(reads(), 1u);
  setConfig(EngineRig::siteSettings("127.0.19.1", "127.0.19.2"));
  runFor(1900ms);  // 4.9 s
  EXPECT_EQ(reads(), 1u);
  EXPECT_FALSE(rig.engine.workerRunning());
  runFor(100ms);  // the fifth second
  EXPECT_EQ(reads(), 2u);
  EXPECT_TRUE(loop.configured());
  EXPECT_TRUE(rig.engine.workerRunning());
  EXPECT_EQ(rig.engine.store().snapshot(), EngineRig::siteSettings("127.0.19.1", "127.0.19.2"));
  EXPECT_EQ(rig.engine.scheduler().elapsedSeconds(), 0u);
  EXPECT_EQ(primary.statusRequests(), 0u) << "a request before the configuration was served";

  runFor(3s);
  EXPECT_EQ(rig.engine.scheduler().elapsedSeconds(), 3u);
  EXPECT_EQ(reads(), 2u);  // no more looks once configured
  loop.requestSync();
  loop.turn();
  EXPECT_TRUE(eventually([&] { return cycles() == 1; }));
}

TEST_F(ServiceLoopTest, RequestsNotYetTakenAreOneAndASyncAndAQueryBothRun) {
  Simulator primary("127.0.19.3");
  Simulator backup("127.0.19.4");
  setConfig(EngineRig::siteSettings("127.0.19.3", "127.0.19.4"));
  loop.begin();
  ASSERT_TRUE(loop.configured());

  for (int i = 0; i < 3; ++i) loop.requestSync();
  loop.requestQuery();
  loop.requestQuery();
  loop.turn();
  ASSERT_TRUE(eventually([&] { return cycles() == 1 && primary.statusRequests() == 2; }));
  ASSERT_TRUE(eventually([&] {
    loop.turn();  // takes the query's end
    return !rig.engine.scheduler().queryRunning();
  }));
  EXPECT_EQ(primary.ntpRequests(), 1u);
  EXPECT_EQ(primary.statusRequests(), 2u);  // the cycle's and the query's
  EXPECT_EQ(backup.statusRequests(), 0u);
}

TEST_F(ServiceLoopTest, AReloadReadsTheConfigurationAgainAndAnUnreadableOneChangesNothing) {
  Simulator primary("127.0.19.5");
  Simulator backup("127.0.19.6");
  setConfig(EngineRig::siteSettings("127.0.19.5", "127.0.19.6", 30));
  loop.begin();
  runFor(90s);
  EXPECT_EQ(cycles(), 0u);

  // A shorter interval that the count has passed: a cycle at once.
  const Settings everyMinute = EngineRig::siteSettings("127.0.19.5", "127.0.19.6", 1);
  setConfig(everyMinute);
  loop.requestReload();
  loop.turn();
  EXPECT_EQ(reads(), 2u);
  EXPECT_EQ(rig.engine.store().snapshot(), everyMinute);
  EXPECT_TRUE(eventually([&] { return cycles() == 1; }));

  setConfig(std::nullopt);  // held or damaged now
  loop.requestReload();
  loop.turn();
  EXPECT_EQ(reads(), 3u);
  EXPECT_EQ(rig.engine.store().snapshot(), everyMinute);
  EXPECT_TRUE(loop.configured());
}

TEST_F(ServiceLoopTest, ASettledBurstOfTriggersAsksForOneSyncAndNoneWithoutAConfiguration) {
  Simulator primary("127.0.19.7");
  Simulator backup("127.0.19.8");
  loop.begin();
  loop.noteTrigger(SyncTrigger::TimeChange);
  runFor(2500ms);  // settled, but nothing to synchronise with: dropped
  setConfig(EngineRig::siteSettings("127.0.19.7", "127.0.19.8"));
  runFor(2500ms);
  ASSERT_TRUE(loop.configured());

  loop.noteTrigger(SyncTrigger::Network);
  EXPECT_LE(loop.turn(), 1000ms);  // the second comes first
  runFor(3s);
  loop.noteTrigger(SyncTrigger::Network);  // the burst's settle time runs from here
  runFor(4900ms);
  EXPECT_EQ(primary.statusRequests(), 0u);
  runFor(100ms);
  EXPECT_TRUE(eventually([&] { return cycles() == 1; }));
  runFor(20s);
  EXPECT_EQ(primary.statusRequests(), 1u) << "one burst, one sync";
}

TEST_F(ServiceLoopTest, AfterASleepTheSecondsGoOnFromNowWithoutMakingUpTheMissedOnes) {
  setConfig(EngineRig::siteSettings("127.0.19.9", "127.0.19.10"));
  loop.begin();
  runFor(2s);
  EXPECT_EQ(rig.engine.scheduler().elapsedSeconds(), 2u);
  rig.advance(3600s);  // the machine slept an hour
  EXPECT_EQ(loop.turn(), 1000ms);
  EXPECT_EQ(rig.engine.scheduler().elapsedSeconds(), 3u);
  runFor(1s);
  EXPECT_EQ(rig.engine.scheduler().elapsedSeconds(), 4u);
}

}  // namespace
}  // namespace orlaven
