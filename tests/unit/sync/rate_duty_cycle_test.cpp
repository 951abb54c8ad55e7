// The duty cycle that holds a rate between two applicable steps, seen through
// a test clock that applies only whole steps of 6.4 ppm.
#include "sync/rate_duty_cycle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fake_clock.h"
#include "sync/rate_steering.h"

namespace orlaven {
namespace {

constexpr double kStepPpm = 6.4;  // one unit per 15.625 ms tick of 100 ns units
constexpr std::int64_t kPeriodUs = RateDutyCycle::kPeriodUs;

// Applies the nearest whole step and records what it applied.
class SteppedClock final : public test::FakeClock {
 public:
  std::optional<double> setRatePpm(double ratePpm) override {
    return FakeClock::setRatePpm(std::round(ratePpm / kStepPpm) * kStepPpm);
  }
};

TEST(RateDutyCycle, AlternatesTheTwoNeighbouringStepsSoThatTheAverageIsTheWantedRate) {
  struct Case {
    double wantedPpm, lowPpm, highPpm;
  };
  for (const Case& c : {Case{-40.0, -44.8, -38.4}, Case{3.2, 0.0, 6.4}, Case{97.0, 96.0, 102.4},
                        Case{-1.0, -6.4, 0.0}}) {
    SCOPED_TRACE(c.wantedPpm);
    SteppedClock clock;
    RateDutyCycle duty;
    const std::int64_t start = 1'000'000;
    ASSERT_EQ(duty.start(c.wantedPpm, start, clock), c.wantedPpm);
    ASSERT_TRUE(duty.switching());
    EXPECT_NEAR(*clock.rateInEffect(), c.lowPpm, 1e-9);
    const double share = (c.wantedPpm - c.lowPpm) / (c.highPpm - c.lowPpm);
    const auto lowUs = std::llround((1.0 - share) * kPeriodUs);
    EXPECT_EQ(duty.nextSwitchUs(), start + lowUs);

    // Two periods, switched on time: low, high, low, high; the time-weighted
    // average of what the clock applied is the wanted rate.
    double weighted = 0.0;
    std::int64_t now = start;
    double rate = *clock.rateInEffect();
    for (int i = 0; i < 4; ++i) {
      const std::int64_t next = *duty.nextSwitchUs();
      duty.switchIfDue(next - 1, clock);  // not yet due: nothing changes
      EXPECT_NEAR(*clock.rateInEffect(), rate, 1e-9);
      weighted += rate * static_cast<double>(next - now);
      now = next;
      duty.switchIfDue(now, clock);
      rate = *clock.rateInEffect();
      EXPECT_NEAR(rate, i % 2 == 0 ? c.highPpm : c.lowPpm, 1e-9);
    }
    EXPECT_EQ(now, start + 2 * kPeriodUs);
    EXPECT_NEAR(weighted / static_cast<double>(now - start), c.wantedPpm, 1e-6);
  }
}

TEST(RateDutyCycle, AnApplicableRateNeedsNoSwitching) {
  SteppedClock clock;
  RateDutyCycle duty;
  const double applicable = -6 * kStepPpm;
  EXPECT_EQ(duty.start(applicable, 0, clock), applicable);
  EXPECT_FALSE(duty.switching());
  EXPECT_FALSE(duty.nextSwitchUs());
  EXPECT_EQ(clock.rateCalls().size(), 1u);  // no probing either
}

TEST(RateDutyCycle, ARefusedRateStartsNoSwitching) {
  SteppedClock clock;
  clock.setRateResult(false);
  RateDutyCycle duty;
  EXPECT_FALSE(duty.start(3.2, 0, clock));
  EXPECT_FALSE(duty.switching());
}

TEST(RateDutyCycle, ALateWakeKeepsThePeriodsInStep) {
  SteppedClock clock;
  RateDutyCycle duty;
  ASSERT_TRUE(duty.start(3.2, 0, clock));         // half and half
  duty.switchIfDue(kPeriodUs / 2 + 5000, clock);  // 5 ms late into high
  EXPECT_EQ(duty.nextSwitchUs(), kPeriodUs);
  duty.switchIfDue(kPeriodUs + 7000, clock);  // late into low: the next period still starts at P
  EXPECT_EQ(duty.nextSwitchUs(), kPeriodUs + kPeriodUs / 2);
}

// A platform whose step is coarse (64 ppm): a wanted rate near the clamp
// whose nearest step lies past it is held at the step inside, and no phase
// ever runs past the clamp.
TEST(RateDutyCycle, ACoarseStepNeverCarriesTheRatePastTheClamp) {
  class CoarseClock final : public test::FakeClock {
   public:
    std::optional<double> setRatePpm(double ratePpm) override {
      return FakeClock::setRatePpm(std::round(ratePpm / 64.0) * 64.0);
    }
  };
  for (const double wanted : {490.0, -497.0, 470.0}) {
    SCOPED_TRACE(wanted);
    CoarseClock clock;
    RateDutyCycle duty;
    const std::optional<double> average = duty.start(wanted, 0, clock);
    ASSERT_TRUE(average);
    EXPECT_LE(std::fabs(*average), platform::kMaxRatePpm);
    EXPECT_LE(std::fabs(*clock.rateInEffect()), platform::kMaxRatePpm);
    for (std::int64_t now = 0; now < 4 * kPeriodUs; now += kPeriodUs / 8) {
      duty.switchIfDue(now, clock);
      EXPECT_LE(std::fabs(*clock.rateInEffect()), platform::kMaxRatePpm) << now;
    }
  }
}

// The steering's side: the switches are made when the worker wakes for them,
// and a release ends them with the rate handed back.
TEST(RateDutyCycle, SteeringSwitchesOnWakeAndAReleaseEndsTheSwitching) {
  std::int64_t monoUs = 0;
  SteppedClock clock;
  RateSteering steering([] { return false; }, [&monoUs] { return monoUs; });
  Settings settings = defaultSettings();
  settings.primaryServer.octets = {127, 0, 31, 1};
  settings.backupServer.octets = {127, 0, 31, 2};
  constexpr std::int64_t kIntervalUs = 30 * 60 * 1000000LL;
  // A clock 41.6 ppm fast (between the steps 38.4 and 44.8), stepped twice.
  std::int64_t serverUs = 1'750'000'000'000'000LL;
  for (int i = 0; i < 2; ++i) {
    steering.cycleStarting(settings, clock);
    Measured m;
    m.offsetUs = -std::llround(41.6e-6 * kIntervalUs);
    serverUs += kIntervalUs;
    monoUs += kIntervalUs;
    m.nowUs = serverUs - m.offsetUs;
    m.newTimeMs = (m.nowUs + m.offsetUs) / 1000;
    if (!steering.slew(m, clock)) steering.clockSet(m, clock);
  }
  // The second cycle's 75 ms are slewed first; the duty cycle starts when the
  // slew ends.
  const std::optional<std::int64_t> slewEnd = steering.switchDue(clock);
  ASSERT_TRUE(slewEnd);
  monoUs = *slewEnd;
  ASSERT_TRUE(steering.switchDue(clock));
  EXPECT_NEAR(steering.ratePpm(), -41.6, 1e-6);
  EXPECT_NEAR(*clock.rateInEffect(), -44.8, 1e-9);
  const std::optional<std::int64_t> first = steering.switchDue(clock);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, monoUs + kPeriodUs / 2);
  monoUs = *first;
  EXPECT_EQ(steering.switchDue(clock), monoUs + kPeriodUs / 2);
  EXPECT_NEAR(*clock.rateInEffect(), -38.4, 1e-9);

  steering.release(clock);
  EXPECT_FALSE(clock.rateInEffect());
  EXPECT_FALSE(steering.switchDue(clock));  // the worker sleeps until woken again
}

}  // namespace
}  // namespace orlaven
