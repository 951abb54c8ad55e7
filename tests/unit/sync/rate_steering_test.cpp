// The cycle's side of rate steering: when the rate is set and when it is
// handed back, seen through the test clock that records both.
#include "sync/rate_steering.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace orlaven {
namespace {

constexpr std::int64_t kStartUs = 1'750'000'000'000'000LL;
constexpr std::int64_t kCycleIntervalUs = 30 * 60 * 1000000LL;

Settings settingsOf(std::uint8_t last, std::uint32_t minutes = 30) {
  Settings s = defaultSettings();
  s.primaryServer.octets = {127, 0, 30, last};
  s.backupServer.octets = {127, 0, 30, 99};
  s.intervalMinutes = minutes;
  return s;
}

// Drives good cycles of a clock that runs 40 ppm fast, each stepped onto the server.
struct Steered {
  bool otherService = false;
  RateSteering steering{[this] { return otherService; }};
  test::FakeClock clock;
  std::int64_t serverUs = kStartUs;

  void goodCycle(const Settings& settings, double naturalPpm = 40.0) {
    steering.cycleStarting(settings, clock);
    serverUs += kCycleIntervalUs;
    const double gained = (naturalPpm + steering.ratePpm()) * 1e-6 * kCycleIntervalUs;
    const std::int64_t offset = -static_cast<std::int64_t>(gained);
    const std::int64_t now = serverUs - offset;
    steering.clockSet(now, offset, (now + offset) / 1000, clock);
  }
};

TEST(RateSteering, SetsTheRateAfterTwoGoodCyclesAndReleasesItOnRequest) {
  Steered s;
  s.goodCycle(settingsOf(1));
  EXPECT_TRUE(s.clock.rateCalls().empty());
  s.goodCycle(settingsOf(1));
  ASSERT_EQ(s.clock.rateCalls().size(), 1u);
  EXPECT_NEAR(s.clock.rateCalls()[0], -40.0, 0.01);
  EXPECT_NEAR(*s.clock.rateInEffect(), -40.0, 0.01);

  s.steering.release(s.clock);
  EXPECT_EQ(s.clock.rateReleases(), 1u);
  EXPECT_FALSE(s.clock.rateInEffect());
  EXPECT_EQ(s.steering.ratePpm(), 0.0);
}

TEST(RateSteering, AChangeOfServersOrIntervalForgetsTheEstimate) {
  struct Case {
    const char* what;
    Settings next;
  };
  for (const Case& c : {Case{"primary", settingsOf(2)}, Case{"interval", settingsOf(1, 10)}}) {
    Steered s;
    s.goodCycle(settingsOf(1));
    s.goodCycle(settingsOf(1));
    ASSERT_TRUE(s.clock.rateInEffect()) << c.what;
    s.goodCycle(c.next);
    EXPECT_EQ(s.clock.rateReleases(), 1u) << c.what;
    EXPECT_FALSE(s.clock.rateInEffect()) << c.what;
    EXPECT_EQ(s.steering.estimator().goodCycles(), 1) << c.what << ": learning starts again";
  }
}

TEST(RateSteering, TheOtherTimeServiceTakesPrecedence) {
  Steered s;
  s.goodCycle(settingsOf(1));
  s.goodCycle(settingsOf(1));
  ASSERT_TRUE(s.clock.rateInEffect());
  s.otherService = true;
  s.goodCycle(settingsOf(1));
  s.goodCycle(settingsOf(1));
  EXPECT_FALSE(s.clock.rateInEffect());
  EXPECT_EQ(s.clock.rateCalls().size(), 1u) << "no rate set while the service synchronises";
  s.otherService = false;
  s.goodCycle(settingsOf(1));
  s.goodCycle(settingsOf(1));
  EXPECT_TRUE(s.clock.rateInEffect());
}

TEST(RateSteering, ARefusedRateLeavesTheEstimatorLearningFromNominal) {
  // A platform that cannot steer (Wine, an old system): the clock keeps its
  // own rate, and what the estimator learns stays the clock's own error.
  Steered s;
  s.clock.setRateResult(false);
  for (int i = 0; i < 4; ++i) s.goodCycle(settingsOf(1));
  EXPECT_EQ(s.clock.rateCalls().size(), 3u);
  EXPECT_EQ(s.steering.ratePpm(), 0.0);
  EXPECT_NEAR(*s.steering.estimator().frequencyPpm(), 40.0, 0.01);
}

TEST(RateSteering, AFailedStreakHandsTheRateBack) {
  Steered s;
  s.goodCycle(settingsOf(1));
  s.goodCycle(settingsOf(1));
  for (int i = 0; i < FrequencyEstimator::kForgetAfterFailedCycles; ++i) {
    s.steering.cycleStarting(settingsOf(1), s.clock);
    s.steering.cycleFailed(s.clock);
  }
  EXPECT_EQ(s.clock.rateReleases(), 1u);
  EXPECT_FALSE(s.clock.rateInEffect());
}

}  // namespace
}  // namespace orlaven
