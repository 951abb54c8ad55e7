// The frequency estimator on synthetic offset series: a clock of known
// frequency error, stepped onto the server at every good cycle, measured every
// 30 minutes; what rate does the estimator set?
#include "sync/frequency_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace orlaven {
namespace {

constexpr std::int64_t kIntervalUs = 30 * 60 * 1000000LL;

// A simulated desk clock that runs `frequencyPpm` fast plus the correction the
// estimator asked for, stepped onto the server at every cycle.
class Desk {
 public:
  explicit Desk(double frequencyPpm) : frequencyPpm_(frequencyPpm) {}

  // One good cycle after `spanUs` of server time, with `noiseUs` of measuring
  // error: returns the estimator's decision and applies a Set.
  RateDecision cycle(FrequencyEstimator& estimator, std::int64_t spanUs = kIntervalUs,
                     std::int64_t noiseUs = 0) {
    serverUs_ += spanUs;
    const double gained = (frequencyPpm_ + ratePpm_) * 1e-6 * static_cast<double>(spanUs);
    errorUs_ += static_cast<std::int64_t>(gained);
    OffsetSample s;
    s.serverTimeUs = serverUs_;
    s.offsetUs = -errorUs_ + noiseUs;
    s.stepUs = s.offsetUs;
    s.leftUs = 0;
    const double applied = ratePpm_;
    errorUs_ = 0;  // stepped onto the server
    const RateDecision d = estimator.addSample(s, applied);
    if (d.action == RateDecision::Action::Set) ratePpm_ = d.ratePpm;
    if (d.action == RateDecision::Action::Release) ratePpm_ = 0;
    return d;
  }
  void setFrequency(double ppm) { frequencyPpm_ = ppm; }
  double ratePpm() const { return ratePpm_; }

 private:
  double frequencyPpm_;
  double ratePpm_ = 0;
  std::int64_t serverUs_ = 1'700'000'000'000'000LL;
  std::int64_t errorUs_ = 0;
};

TEST(FrequencyEstimator, ConstantDriftIsCancelledFromTheSecondGoodCycle) {
  for (const double ppm : {-100.0, -20.0, 0.0, 50.0, 100.0}) {
    FrequencyEstimator estimator;
    Desk desk(ppm);
    EXPECT_EQ(desk.cycle(estimator).action, RateDecision::Action::Keep) << "first cycle: learning";
    const RateDecision second = desk.cycle(estimator);
    ASSERT_EQ(second.action, RateDecision::Action::Set) << ppm;
    std::printf("  %+7.1f ppm fast: rate set %+9.3f ppm\n", ppm, second.ratePpm);
    EXPECT_NEAR(second.ratePpm, -ppm, 0.01);
    for (int i = 0; i < 5; ++i) desk.cycle(estimator);
    EXPECT_NEAR(desk.ratePpm(), -ppm, 0.01);
    EXPECT_NEAR(*estimator.frequencyPpm(), ppm, 0.01);
  }
}

TEST(FrequencyEstimator, NoiseIsAveragedOut) {
  const unsigned seed = std::random_device{}();
  std::printf("  seed %u\n", seed);
  std::mt19937 random(seed);
  std::normal_distribution<double> jitterUs(0.0, 300.0);  // 0.3 ms of measuring error
  FrequencyEstimator estimator;
  Desk desk(37.0);
  std::vector<double> rates;
  for (int i = 0; i < 48; ++i) {
    desk.cycle(estimator, kIntervalUs, static_cast<std::int64_t>(jitterUs(random)));
    if (i >= 8) rates.push_back(desk.ratePpm());
  }
  double worst = 0;
  for (double r : rates) worst = std::max(worst, std::abs(r + 37.0));
  std::printf("  37 ppm fast, 0.3 ms noise: last rate %+.3f ppm, worst miss %.3f ppm\n",
              desk.ratePpm(), worst);
  // One sample's noise is 0.3 ms x sqrt 2 over 1800 s = 0.24 ppm; averaged, well under 1 ppm.
  EXPECT_LT(worst, 1.0) << "seed " << seed;
}

TEST(FrequencyEstimator, AStepInFrequencyIsFollowed) {
  FrequencyEstimator estimator;
  Desk desk(20.0);
  for (int i = 0; i < 6; ++i) desk.cycle(estimator);
  EXPECT_NEAR(desk.ratePpm(), -20.0, 0.01);

  // A small change (warmer room): followed over a few cycles.
  desk.setFrequency(26.0);
  std::vector<double> after;
  for (int i = 0; i < 8; ++i) after.push_back((desk.cycle(estimator), desk.ratePpm()));
  std::printf("  20 -> 26 ppm: rates");
  for (double r : after) std::printf(" %+.2f", r);
  std::printf("\n");
  EXPECT_NEAR(after[0], -23.0, 0.01);  // half way at once
  EXPECT_NEAR(after.back(), -26.0, 0.05);

  // A large change (another machine state): taken at once.
  desk.setFrequency(-60.0);
  desk.cycle(estimator);
  std::printf("  26 -> -60 ppm: rate %+.2f\n", desk.ratePpm());
  EXPECT_NEAR(desk.ratePpm(), 60.0, 0.01);
}

TEST(FrequencyEstimator, AFailedStreakForgetsTheEstimate) {
  FrequencyEstimator estimator;
  Desk desk(-45.0);
  desk.cycle(estimator);
  desk.cycle(estimator);
  ASSERT_TRUE(estimator.frequencyPpm());

  // Fewer failures than the streak: the reference and the estimate stay.
  for (int i = 1; i < FrequencyEstimator::kForgetAfterFailedCycles; ++i)
    EXPECT_EQ(estimator.cycleFailed().action, RateDecision::Action::Keep);
  EXPECT_TRUE(estimator.frequencyPpm());
  // The streak: the rate is handed back, and learning starts over.
  EXPECT_EQ(estimator.cycleFailed().action, RateDecision::Action::Release);
  EXPECT_FALSE(estimator.frequencyPpm());
  EXPECT_EQ(estimator.goodCycles(), 0);
  // A streak while nothing was learned has nothing to hand back.
  for (int i = 0; i < FrequencyEstimator::kForgetAfterFailedCycles; ++i)
    EXPECT_EQ(estimator.cycleFailed().action, RateDecision::Action::Keep);
}

TEST(FrequencyEstimator, FailedCyclesInBetweenLengthenTheSpan) {
  // The clock was not stepped while cycles failed: the next good one measures
  // the drift over the whole time since the last set.
  FrequencyEstimator estimator;
  Desk desk(12.0);
  desk.cycle(estimator);
  estimator.cycleFailed();
  estimator.cycleFailed();
  const RateDecision d = desk.cycle(estimator, 3 * kIntervalUs);
  ASSERT_EQ(d.action, RateDecision::Action::Set);
  EXPECT_NEAR(d.ratePpm, -12.0, 0.01);
}

TEST(FrequencyEstimator, ABigStepResetsIt) {
  FrequencyEstimator estimator;
  Desk desk(30.0);
  for (int i = 0; i < 4; ++i) desk.cycle(estimator);
  ASSERT_EQ(estimator.goodCycles(), 4);

  OffsetSample big;
  big.serverTimeUs = 1'800'000'000'000'000LL;
  big.offsetUs = 5'000'000;  // someone moved the clock by 5 s
  big.stepUs = 5'000'000;
  const RateDecision d = estimator.addSample(big, -30.0);
  std::printf("  after a 5 s step: action %d (2 = release)\n", static_cast<int>(d.action));
  EXPECT_EQ(d.action, RateDecision::Action::Release);
  EXPECT_FALSE(estimator.frequencyPpm());
  EXPECT_EQ(estimator.goodCycles(), 1) << "the step itself is the new reference";

  // A step of exactly 1 s is not "more than 1 s".
  FrequencyEstimator other;
  Desk desk2(30.0);
  desk2.cycle(other);
  desk2.cycle(other);
  OffsetSample second = big;
  second.serverTimeUs = 1'700'000'000'000'000LL + 3 * kIntervalUs;
  second.offsetUs = second.stepUs = -FrequencyEstimator::kForgetStepUs;
  EXPECT_NE(other.addSample(second, -30.0).action, RateDecision::Action::Release);
}

TEST(FrequencyEstimator, ShortSpansTeachNothing) {
  FrequencyEstimator estimator;
  Desk desk(10.0);
  desk.cycle(estimator);
  desk.cycle(estimator);
  // A manual cycle 20 s later with 2 ms of jitter would read as 100 ppm.
  EXPECT_EQ(desk.cycle(estimator, 20'000'000, 2000).action, RateDecision::Action::Keep);
  EXPECT_NEAR(*estimator.frequencyPpm(), 10.0, 0.01);
}

TEST(FrequencyEstimator, AOneMinuteIntervalTeachesWhicheverSideOf60sItsSpansFall) {
  // The cycles start a minute apart; the measurement comes when the replies
  // do, so one span is a little short of 60 s and the next a little over.
  struct Case {
    std::int64_t spanUs;
    RateDecision::Action expected;
  };
  for (const Case c :
       {Case{59'000'000, RateDecision::Action::Set}, Case{52'000'000, RateDecision::Action::Set},
        Case{61'000'000, RateDecision::Action::Set},
        Case{FrequencyEstimator::kShortestSpanUs, RateDecision::Action::Set},
        Case{FrequencyEstimator::kShortestSpanUs - 1, RateDecision::Action::Keep}}) {
    FrequencyEstimator estimator;
    Desk desk(40.0);
    desk.cycle(estimator, 60'000'000);
    const RateDecision d = desk.cycle(estimator, c.spanUs);
    EXPECT_EQ(d.action, c.expected) << c.spanUs << " us";
    if (d.action == RateDecision::Action::Set) {
      EXPECT_NEAR(d.ratePpm, -40.0, 0.1) << c.spanUs;
    }
  }
}

TEST(FrequencyEstimator, TheCorrectionIsClampedTo500Ppm) {
  struct Case {
    double ppm;
    double rate;
  };
  // Ten minutes apart, so that even 800 ppm steps by less than 1 s.
  constexpr std::int64_t kSpanUs = 10 * 60 * 1000000LL;
  for (const Case c : {Case{-800, 500}, Case{-500, 500}, Case{499, -499}, Case{650, -500}}) {
    FrequencyEstimator estimator;
    Desk desk(c.ppm);
    desk.cycle(estimator, kSpanUs);
    const RateDecision d = desk.cycle(estimator, kSpanUs);
    ASSERT_EQ(d.action, RateDecision::Action::Set);
    std::printf("  %+7.1f ppm fast: rate set %+8.2f ppm\n", c.ppm, d.ratePpm);
    EXPECT_DOUBLE_EQ(d.ratePpm, c.rate);
  }
}

TEST(FrequencyEstimator, TheRateInEffectIsAccountedFor) {
  // The platform rounds the rate (6.4 ppm steps): the estimator must learn
  // from what was applied, not from what it asked for.
  FrequencyEstimator estimator;
  const double natural = 33.0;
  std::int64_t server = 0;
  double applied = 0;
  for (int i = 0; i < 8; ++i) {
    server += kIntervalUs;
    OffsetSample s;
    s.serverTimeUs = server;
    s.offsetUs = -static_cast<std::int64_t>((natural + applied) * 1e-6 * kIntervalUs);
    s.stepUs = s.offsetUs;
    const RateDecision d = estimator.addSample(s, applied);
    if (d.action == RateDecision::Action::Set) applied = 6.4 * std::round(d.ratePpm / 6.4);
  }
  EXPECT_NEAR(*estimator.frequencyPpm(), natural, 0.01);
  EXPECT_DOUBLE_EQ(applied, -32.0);
}

}  // namespace
}  // namespace orlaven
