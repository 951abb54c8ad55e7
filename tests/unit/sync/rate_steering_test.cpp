// The cycle's side of rate steering: when a correction is slewed and when it
// is stepped, when the rate is set and when it is handed back, seen through
// the test clock that records both; the clock's error is followed on a
// simulated timeline that the steering's switches and slews are planned on.
#include "sync/rate_steering.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fake_clock.h"

namespace orlaven {
namespace {

constexpr std::int64_t kStartUs = 1'750'000'000'000'000LL;

Settings settingsOf(std::uint8_t last, std::uint32_t minutes = 30) {
  Settings s = defaultSettings();
  s.primaryServer.octets = {127, 0, 30, last};
  s.backupServer.octets = {127, 0, 30, 99};
  s.intervalMinutes = minutes;
  return s;
}

// A desk clock `naturalPpm` fast on a simulated timeline: its error grows at
// its own rate plus the one in effect on the test clock; a cycle measures it
// and either slews (nothing set) or steps it onto the server.
struct Steered {
  bool otherService = false;
  std::int64_t monoUs = 0;
  RateSteering steering{[this] { return otherService; }, [this] { return monoUs; }};
  test::FakeClock clock;
  std::int64_t serverUs = kStartUs;
  double errorUs = 0;  // local minus server, us
  double naturalPpm = 40.0;
  std::int64_t delayUs = 400;  // the next cycles' round trip
  unsigned steps = 0;
  unsigned backwardSteps = 0;

  // Lets `us` pass, with the steering's switches and slew ends made when due.
  void advance(std::int64_t us) {
    const std::int64_t end = monoUs + us;
    for (std::optional<std::int64_t> next; (next = steering.switchDue(clock)) && *next < end;)
      run(std::max<std::int64_t>(*next - monoUs, 0));
    run(end - monoUs);
  }
  void run(std::int64_t us) {
    errorUs += (naturalPpm + clock.rateInEffect().value_or(0.0)) * 1e-6 * static_cast<double>(us);
    monoUs += us;
    serverUs += us;
  }

  // One good cycle after `spanUs`, the server `leadUs` ahead: true when slewed.
  bool goodCycle(const Settings& settings, std::int64_t spanUs = 30 * 60 * 1000000LL,
                 std::int64_t leadUs = 0, ServerRole role = ServerRole::Primary) {
    advance(spanUs);
    steering.cycleStarting(settings, clock);
    Measured m;
    m.role = role;
    m.offsetUs = leadUs - std::llround(errorUs);
    m.nowUs = serverUs - m.offsetUs;
    m.delayUs = delayUs;
    m.correctionUs = std::int64_t{settings.correctionSeconds} * 1000000;
    m.newTimeMs = (m.nowUs + m.offsetUs + m.correctionUs) / 1000;
    if (steering.slew(m, clock)) return true;
    const double stepUs = static_cast<double>(m.newTimeMs * 1000 - m.nowUs);
    if (steps > 0 && stepUs < 0) ++backwardSteps;
    ++steps;
    errorUs += stepUs;
    steering.clockSet(m, clock);
    return false;
  }
};

TEST(RateSteering, SlewsFromTheSecondCycleAndSetsTheLearnedRate) {
  Steered s;
  EXPECT_FALSE(s.goodCycle(settingsOf(1))) << "the first synchronisation steps";
  EXPECT_TRUE(s.clock.rateCalls().empty());
  // 40 ppm over 30 minutes is 72 ms: slewed, at the clamp less the margin.
  EXPECT_TRUE(s.goodCycle(settingsOf(1)));
  ASSERT_TRUE(s.steering.slewing());
  EXPECT_NEAR(*s.clock.rateInEffect(), -(platform::kMaxRatePpm - kSlewMarginPpm), 1e-9);
  s.advance(10 * 60 * 1000000LL);
  EXPECT_FALSE(s.steering.slewing());
  EXPECT_NEAR(*s.clock.rateInEffect(), -40.0, 0.01) << "the learned rate after the slew";
  EXPECT_NEAR(s.errorUs, 0.0, 1.0) << "the clock reached the server's time";
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(s.goodCycle(settingsOf(1)));
  EXPECT_NEAR(s.errorUs, 0.0, 1.0);
  EXPECT_EQ(s.steps, 1u);

  s.steering.release(s.clock);
  EXPECT_FALSE(s.clock.rateInEffect());
  EXPECT_EQ(s.steering.ratePpm(), 0.0);
}

TEST(RateSteering, TheSlewDecision) {
  struct Case {
    const char* what;
    std::int64_t leadUs;  // the server's lead at the third cycle, beyond the drift
    bool slewed;
    std::uint32_t minutes = 30;
    bool otherService = false;
    bool refused = false;
    std::int32_t correctionSeconds = 0;
  };
  for (const Case& c : {
           Case{"a fraction of a millisecond", 300, true},
           Case{"just under the limit", kSlewLimitUs - 1000, true},
           Case{"past the limit", kSlewLimitUs + 1000, false},
           Case{"200 ms back", -200'000, false},
           Case{"the correction setting moves the target by 1 s", 0, false, 30, false, false, 1},
           Case{"the Windows Time service steers", 300, false, 30, true},
           Case{"the platform refuses the rate", 300, false, 30, false, true},
           // At one minute 45 s are allowed: 10 ms fits at 450 ppm, 30 ms does not.
           Case{"10 ms at a one-minute interval", 10'000, true, 1},
           Case{"30 ms at a one-minute interval", 30'000, false, 1},
           Case{"back-to-back cycles", 300, false, 0},
       }) {
    Steered s;
    const Settings plain = settingsOf(1, c.minutes);
    const std::int64_t span = c.minutes == 0 ? 60'000'000 : c.minutes * 60'000'000LL;
    s.goodCycle(plain, span);
    s.goodCycle(plain, span);
    s.advance(span / 2);
    Settings third = plain;
    third.correctionSeconds = c.correctionSeconds;
    s.otherService = c.otherService;
    s.clock.setRateResult(!c.refused);
    // The backup answers, `leadUs` ahead: a first look at it, which teaches
    // no drift, so the slew runs against the rate already learned.
    const bool slewed = s.goodCycle(third, span / 2, c.leadUs, ServerRole::Backup);
    EXPECT_EQ(slewed, c.slewed) << c.what;
    if (slewed) {
      for (int i = 0; s.steering.slewing(); ++i) {
        ASSERT_LT(i, span * kSlewShareOfInterval / 1e6) << c.what << ": the slew ends in time";
        s.advance(1'000'000);
      }
      EXPECT_NEAR(s.errorUs, static_cast<double>(c.leadUs), 2.0)
          << c.what << ": on the server's time before the next cycle";
    }
  }
}

TEST(RateSteering, BothGranularitiesReachTheTargetWithinTheClamp) {
  for (const double step : {0.0, 6.4}) {
    Steered s;
    s.clock.setRateStep(step);
    s.naturalPpm = 97.0;
    double worstAsked = 0;
    for (int i = 0; i < 12; ++i) {
      // From the seventh cycle on the primary is silent and the backup, 50 ms
      // ahead, answers.
      s.goodCycle(settingsOf(1), 30 * 60 * 1000000LL, i >= 6 ? 50'000 : 0,
                  i >= 6 ? ServerRole::Backup : ServerRole::Primary);
      for (const double r : s.clock.rateCalls()) worstAsked = std::max(worstAsked, std::fabs(r));
    }
    s.advance(20 * 60 * 1000000LL);
    // Within the duty cycle's swing for the 6.4 ppm step: 6.4 ppm x 15 s / 4.
    EXPECT_NEAR(s.errorUs, 50'000, 25.0) << "step " << step;
    EXPECT_LE(worstAsked, platform::kMaxRatePpm) << "step " << step;
    EXPECT_EQ(s.backwardSteps, 0u) << "step " << step;
  }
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
    s.advance(10 * 60 * 1000000LL);
    ASSERT_TRUE(s.clock.rateInEffect()) << c.what;
    const unsigned releases = s.clock.rateReleases();
    s.steering.cycleStarting(c.next, s.clock);
    EXPECT_EQ(s.clock.rateReleases(), releases + 1) << c.what;
    EXPECT_FALSE(s.clock.rateInEffect()) << c.what;
    EXPECT_EQ(s.steering.estimator().goodCycles(), 0) << c.what << ": learning starts again";
  }
}

TEST(RateSteering, TheOtherTimeServiceTakesPrecedence) {
  Steered s;
  s.goodCycle(settingsOf(1));
  s.goodCycle(settingsOf(1));
  s.advance(10 * 60 * 1000000LL);
  ASSERT_TRUE(s.clock.rateInEffect());
  s.otherService = true;
  const std::size_t calls = s.clock.rateCalls().size();
  EXPECT_FALSE(s.goodCycle(settingsOf(1)));
  EXPECT_FALSE(s.goodCycle(settingsOf(1)));
  EXPECT_FALSE(s.clock.rateInEffect());
  EXPECT_EQ(s.clock.rateCalls().size(), calls) << "no rate set while the service synchronises";
  s.otherService = false;
  s.goodCycle(settingsOf(1));
  s.goodCycle(settingsOf(1));
  EXPECT_TRUE(s.clock.rateInEffect());
}

TEST(RateSteering, ARefusedRateStepsAsBeforeAndLearnsFromNominal) {
  // A platform that cannot steer (Wine, an old system): every cycle steps,
  // and what the estimator learns stays the clock's own error.
  Steered s;
  s.clock.setRateResult(false);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(s.goodCycle(settingsOf(1)));
  EXPECT_EQ(s.steps, 4u);
  EXPECT_EQ(s.steering.ratePpm(), 0.0);
  EXPECT_FALSE(s.clock.rateInEffect());
  EXPECT_NEAR(*s.steering.estimator().frequencyPpm(), 40.0, 0.01);
}

TEST(RateSteering, ARefusalByTheSystemIsReportedOnceAndTheCyclesStep) {
  Steered s;
  s.clock.setRefusedBySystem(true);
  int reports = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(s.goodCycle(settingsOf(1)));
    if (s.steering.refusalToReport(s.clock)) ++reports;
  }
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(s.steps, 5u);
  // A platform without an adjustment (Wine) is no refusal: nothing to report.
  Steered wine;
  wine.clock.setRateResult(false);
  for (int i = 0; i < 3; ++i) wine.goodCycle(settingsOf(1));
  EXPECT_FALSE(wine.steering.refusalToReport(wine.clock));
}

TEST(RateSteering, AnAdjustmentLeftBySomeoneElseIsHandedBackBeforeLearning) {
  struct Case {
    const char* what;
    bool otherService;
    unsigned clears;
  };
  for (const Case& c : {Case{"nobody else synchronises", false, 1},
                        Case{"the Windows Time service synchronises", true, 0}}) {
    Steered s;
    s.otherService = c.otherService;
    s.clock.setForeignRate(-120.0);  // a previous instance that crashed while it steered
    s.goodCycle(settingsOf(1));
    EXPECT_EQ(s.clock.foreignClears(), c.clears) << c.what;
    if (c.clears == 0) continue;
    for (int i = 0; i < 3; ++i) s.goodCycle(settingsOf(1));
    EXPECT_NEAR(*s.steering.estimator().frequencyPpm(), 40.0, 0.01)
        << c.what << ": the clock's own rate, not the one left behind";
  }
}

TEST(RateSteering, ABigStepKeepsItsReferenceSoSteeringResumesAtTheNextCycle) {
  Steered s;
  for (int i = 0; i < 3; ++i) s.goodCycle(settingsOf(1));
  ASSERT_TRUE(s.steering.estimator().frequencyPpm());
  s.errorUs += 5e6;  // someone set the clock 5 s ahead
  EXPECT_FALSE(s.goodCycle(settingsOf(1)));
  EXPECT_FALSE(s.clock.rateInEffect()) << "the estimate was forgotten, the rate handed back";
  EXPECT_TRUE(s.goodCycle(settingsOf(1))) << "the very next cycle slews again";
  s.advance(10 * 60 * 1000000LL);
  EXPECT_NEAR(*s.clock.rateInEffect(), -40.0, 0.01) << "and has learned the rate again";
}

TEST(RateSteering, TheGapBetweenTheServersIsNotLearnedAsDrift) {
  // A primary on time, a backup 200 ms ahead answering one cycle in five.
  Steered s;
  double worstRateMiss = 0;
  for (int i = 0; i < 40; ++i) {
    const bool backup = i % 5 == 4;
    s.goodCycle(settingsOf(1), 30 * 60 * 1000000LL, backup ? 200'000 : 0,
                backup ? ServerRole::Backup : ServerRole::Primary);
    if (i >= 2 && !s.steering.slewing())
      worstRateMiss = std::max(worstRateMiss, std::fabs(s.steering.ratePpm() + 40.0));
  }
  EXPECT_LT(worstRateMiss, 0.01);
}

TEST(RateSteering, ASlewGoesToTheJudgedTimeNotOntoANoisyMeasurement) {
  // Learned on a quiet network, then one reply over a 4 ms round trip whose
  // offset is 300 us too large. A slew onto the measurement would put the
  // clock 300 us ahead of the server; the slew goes only as far as the
  // measurement is believed against what the estimate predicted (a round
  // trip that long can hide the 300 us), without a step, and the learned
  // rate follows afterwards.
  for (const double step : {0.0, 6.4}) {
    Steered s;
    s.clock.setRateStep(step);
    for (int i = 0; i < 8; ++i) s.goodCycle(settingsOf(1));
    s.delayUs = 4000;
    // leadUs for one cycle: what the measurement adds to the true offset.
    ASSERT_TRUE(s.goodCycle(settingsOf(1), 30 * 60 * 1000000LL, 300)) << "step " << step;
    s.advance(60 * 1000000LL);
    EXPECT_LT(std::fabs(s.errorUs), 0.25 * 300.0) << "step " << step << ": not onto the reply";
    s.advance(29 * 60 * 1000000LL);
    // The one reply also moved the learned frequency a little (what it was
    // believed of, over the span it ended): a few hundredths of a ppm.
    EXPECT_LT(std::fabs(s.errorUs), 120.0) << "step " << step << ": at the next cycle";
    EXPECT_NEAR(s.steering.ratePpm(), correctionFor(*s.steering.estimator().frequencyPpm()), 1e-6)
        << "step " << step;
    EXPECT_NEAR(s.steering.ratePpm(), -40.0, 0.1) << "step " << step;
    EXPECT_EQ(s.backwardSteps, 0u) << "step " << step;
    EXPECT_EQ(s.steps, 1u) << "step " << step;
  }
}

TEST(RateSteering, AFailedStreakHandsTheRateBack) {
  Steered s;
  s.goodCycle(settingsOf(1));
  s.goodCycle(settingsOf(1));
  s.advance(10 * 60 * 1000000LL);
  for (int i = 0; i < FrequencyEstimator::kForgetAfterFailedCycles; ++i) {
    s.steering.cycleStarting(settingsOf(1), s.clock);
    s.steering.cycleFailed(s.clock);
  }
  EXPECT_GE(s.clock.rateReleases(), 1u);
  EXPECT_FALSE(s.clock.rateInEffect());
}

}  // namespace
}  // namespace orlaven
