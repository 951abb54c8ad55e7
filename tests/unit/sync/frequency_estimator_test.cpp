// The frequency estimator on synthetic offset series: a clock of known
// frequency error, corrected onto the server at every good cycle, measured
// every 30 minutes (or as a case says); what rate does the estimator set?
#include "sync/frequency_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace orlaven {
namespace {

constexpr std::int64_t kIntervalUs = 30 * 60 * 1000000LL;
constexpr std::int64_t kQuietDelayUs = 500;  // a quiet loopback round trip, us

// A simulated desk clock that runs `frequencyPpm` fast plus the correction the
// estimator asked for, stepped onto the answering server at every cycle; the
// ledger counts every step and the rate integrated over time, as the
// steering's does.
class Desk {
 public:
  explicit Desk(double frequencyPpm) : frequencyPpm_(frequencyPpm) {}

  // One good cycle after `spanUs` of server time, answered by `source` (whose
  // time is `leadUs` ahead of true time), with `noiseUs` of measuring error:
  // returns the estimator's decision and applies it.
  RateDecision cycle(FrequencyEstimator& estimator, std::int64_t spanUs = kIntervalUs,
                     std::int64_t noiseUs = 0, int source = 0, std::int64_t leadUs = 0,
                     std::int64_t delayUs = kQuietDelayUs) {
    trueUs_ += spanUs;
    const double gained = (frequencyPpm_ + ratePpm_) * 1e-6 * static_cast<double>(spanUs);
    errorUs_ += gained;
    correctedUs_ += ratePpm_ * 1e-6 * static_cast<double>(spanUs);
    OffsetSample s;
    s.source = source;
    s.serverTimeUs = trueUs_ + leadUs;
    // offset = server - local = lead - error
    s.offsetUs = leadUs - std::llround(errorUs_) + noiseUs;
    s.correctedUs = correctedUs_;
    s.delayUs = delayUs;
    const RateDecision d = estimator.addSample(s);
    // The step onto the server: error becomes the lead (plus the noise).
    correctedUs_ += static_cast<double>(s.offsetUs);
    errorUs_ += static_cast<double>(s.offsetUs);
    if (d.action == RateDecision::Action::Set) ratePpm_ = rounding_(d.ratePpm);
    if (d.action == RateDecision::Action::Release) ratePpm_ = 0;
    return d;
  }
  // Someone moves the clock by `us` (not a correction of ours).
  void moveBySomeoneElse(double us) { errorUs_ += us; }
  void setFrequency(double ppm) { frequencyPpm_ = ppm; }
  // The platform's granularity: what it applies of a rate asked for.
  void setRounding(double (*rounding)(double)) { rounding_ = rounding; }
  double ratePpm() const { return ratePpm_; }

 private:
  double frequencyPpm_;
  double ratePpm_ = 0;
  std::int64_t trueUs_ = 1'700'000'000'000'000LL;
  double errorUs_ = 0;      // local minus true time, us
  double correctedUs_ = 0;  // the ledger, us
  double (*rounding_)(double) = [](double ppm) { return ppm; };
};

TEST(FrequencyEstimator, ConstantDriftIsCancelledFromTheSecondGoodCycle) {
  for (const double ppm : {-100.0, -20.0, 0.0, 50.0, 100.0}) {
    FrequencyEstimator estimator;
    Desk desk(ppm);
    EXPECT_EQ(desk.cycle(estimator).action, RateDecision::Action::Keep) << "first cycle: learning";
    const RateDecision second = desk.cycle(estimator);
    ASSERT_EQ(second.action, RateDecision::Action::Set) << ppm;
    EXPECT_NEAR(second.ratePpm, -ppm, 0.01);
    for (int i = 0; i < 5; ++i) desk.cycle(estimator);
    EXPECT_NEAR(desk.ratePpm(), -ppm, 0.01);
    EXPECT_NEAR(*estimator.frequencyPpm(), ppm, 0.01);
  }
}

TEST(FrequencyEstimator, NoiseIsAveragedOut) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::normal_distribution<double> jitterUs(0.0, 300.0);  // 0.3 ms of measuring error
  FrequencyEstimator estimator;
  Desk desk(37.0);
  std::vector<double> rates;
  for (int i = 0; i < 48; ++i) {
    // A round trip of 1 ms: the path can hide up to 0.5 ms either way.
    desk.cycle(estimator, kIntervalUs, static_cast<std::int64_t>(jitterUs(random)), 0, 0, 1000);
    if (i >= 8) rates.push_back(desk.ratePpm());
  }
  double worst = 0;
  for (double r : rates) worst = std::max(worst, std::abs(r + 37.0));
  std::printf("  37 ppm fast, 0.3 ms noise: last rate %+.3f ppm, worst miss %.3f ppm\n",
              desk.ratePpm(), worst);
  // One sample's noise is 0.3 ms x sqrt 2 over 1800 s = 0.24 ppm; weighed, well under 1 ppm.
  EXPECT_LT(worst, 1.0) << "seed " << seed;
}

TEST(FrequencyEstimator, ANoisyNetworkAtAOneMinuteIntervalConvergesInsteadOfFollowingTheNoise) {
  // +-2 ms of offset noise over 60 s spans is up to 67 ppm per span: more
  // than the jump threshold, so an estimator that did not weigh the noise
  // would jump with it. The round trip (4.3 ms) says how noisy it is.
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> noiseUs(-2000, 2000);
  FrequencyEstimator estimator;
  Desk desk(50.0);
  double worstAfterAnHour = 0;
  for (int i = 0; i < 24 * 60; ++i) {
    desk.cycle(estimator, 60'000'000, noiseUs(random), 0, 0, 4300);
    if (i >= 60) worstAfterAnHour = std::max(worstAfterAnHour, std::abs(desk.ratePpm() + 50.0));
  }
  std::printf("  50 ppm fast, +-2 ms at 1 min: last rate %+.3f ppm, worst miss after 1 h %.3f\n",
              desk.ratePpm(), worstAfterAnHour);
  EXPECT_LT(worstAfterAnHour, 5.0) << "seed " << seed;
  EXPECT_NEAR(desk.ratePpm(), -50.0, 1.5) << "seed " << seed;
}

TEST(FrequencyEstimator, EachServerIsComparedOnlyWithItself) {
  // A primary on true time and a backup 200 ms ahead. However the answers
  // alternate, the gap between the servers is never taken for drift: the rate
  // stays on the clock's own error from the second answer of one server on.
  struct Case {
    const char* what;
    std::vector<int> answers;  // 0 primary, 1 backup, one per cycle
  };
  const std::vector<Case> cases = {
      {"the backup one cycle in five", {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
      {"each in turn", {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
      {"the backup first, then a silent primary now and then",
       {1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    FrequencyEstimator estimator;
    Desk desk(-30.0);
    bool learned = false;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      const int source = c.answers[i];
      const RateDecision d =
          desk.cycle(estimator, kIntervalUs, 0, source, source == 1 ? 200'000 : 0);
      EXPECT_NE(d.action, RateDecision::Action::Release) << c.what << ", cycle " << i;
      if (d.action == RateDecision::Action::Set) learned = true;
      if (learned) {
        EXPECT_NEAR(desk.ratePpm(), 30.0, 0.01) << c.what << ", cycle " << i;
      }
    }
    EXPECT_TRUE(learned) << c.what;
  }
}

TEST(FrequencyEstimator, ACommonFrequencyIsLearnedThroughEitherServer) {
  // Learned on the primary; then the room warms (+4 ppm) and the answers
  // come as each case says, the backup 200 ms ahead. The one frequency is
  // followed through whichever server answers, and never jumps with the gap.
  struct Case {
    const char* what;
    std::vector<int> answers;  // after the change, 0 primary, 1 backup
  };
  const std::vector<Case> cases = {
      {"the primary silent: only the backup, seen for the first time",
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"each in turn", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
      {"the backup one cycle in three", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    FrequencyEstimator estimator;
    Desk desk(15.0);
    for (int i = 0; i < 6; ++i) desk.cycle(estimator);
    ASSERT_NEAR(desk.ratePpm(), -15.0, 0.01) << c.what;
    desk.setFrequency(19.0);
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      const int source = c.answers[i];
      const RateDecision d =
          desk.cycle(estimator, kIntervalUs, 0, source, source == 1 ? 200'000 : 0);
      EXPECT_NE(d.action, RateDecision::Action::Release) << c.what << ", cycle " << i;
      // Towards the change, never away from it, and never a swing past it
      // of more than a quarter of it, whatever the gap between the servers
      // (200 ms taken for drift would be 111 ppm).
      EXPECT_LE(desk.ratePpm(), -14.99) << c.what << ", cycle " << i;
      EXPECT_GE(desk.ratePpm(), -20.0) << c.what << ", cycle " << i;
    }
    EXPECT_NEAR(desk.ratePpm(), -19.0, 0.1) << c.what;
  }
}

TEST(FrequencyEstimator, AServerLastHeardLongAgoJoinsWithAValidUncertainty) {
  // The primary silent at the start: the backup answers once, then the
  // primary twice and the estimate starts, taking the backup's phase from
  // its measurement long before; then the servers take turns with 100 us of
  // measuring error. What the estimator holds stays a variance (never below
  // zero) and the frequency stays on the clock's.
  struct Case {
    const char* what;
    std::int64_t gapUs;   // from the backup's answer to the primary's first
    std::int64_t spanUs;  // between the cycles afterwards
  };
  for (const Case c : {
           Case{"30-minute interval", kIntervalUs, kIntervalUs},
           Case{"an hour's gap, then one minute", 3600 * 1000000LL, 60'000'000},
           Case{"six hours' gap, then one minute", 6 * 3600 * 1000000LL, 60'000'000},
       }) {
    std::mt19937 random(7);
    std::normal_distribution<double> noiseUs(0.0, 100.0);
    FrequencyEstimator estimator;
    Desk desk(10.0);
    desk.cycle(estimator, kIntervalUs, 0, 1, 200'000);
    desk.cycle(estimator, c.gapUs);
    desk.cycle(estimator, c.spanUs);
    for (int i = 0; i < 40; ++i) {
      const int source = i % 2 == 0 ? 1 : 0;
      desk.cycle(estimator, c.spanUs, std::llround(noiseUs(random)), source,
                 source == 1 ? 200'000 : 0);
      ASSERT_TRUE(estimator.frequencyPpm()) << c.what;
      EXPECT_GT(estimator.variancePpm2(), 0.0) << c.what << ", cycle " << i;
      EXPECT_NEAR(*estimator.frequencyPpm(), 10.0, 0.5) << c.what << ", cycle " << i;
    }
  }
}

TEST(FrequencyEstimator, AStepInFrequencyIsFollowed) {
  FrequencyEstimator estimator;
  Desk desk(20.0);
  for (int i = 0; i < 6; ++i) desk.cycle(estimator);
  EXPECT_NEAR(desk.ratePpm(), -20.0, 0.01);

  // A small change (warmer room): followed within a few cycles.
  desk.setFrequency(26.0);
  std::vector<double> after;
  for (int i = 0; i < 8; ++i) after.push_back((desk.cycle(estimator), desk.ratePpm()));
  EXPECT_LT(after[0], -20.5);
  EXPECT_GT(after[0], -26.01);
  EXPECT_NEAR(after.back(), -26.0, 0.05);

  // A large change (another machine state): taken at once.
  desk.setFrequency(-60.0);
  desk.cycle(estimator);
  EXPECT_NEAR(desk.ratePpm(), 60.0, 0.01);
}

TEST(FrequencyEstimator, AMeasurementIsJudgedAgainstWhatThePreviousOnePredicted) {
  // A quiet clock 25 ppm fast, learned; then one measurement 300 us off
  // (offset too large: the clock looks 300 us further behind than it is).
  struct Case {
    const char* what;
    std::int64_t delayUs;  // the round trip of the measurement that is off
    double leastShare;     // of the 300 us, the residual is within these shares
    double mostShare;
  };
  for (const Case& c : {
           // A long round trip can hide the 300 us: most of it is judged
           // the network's, and left as the residual.
           Case{"a round trip of 4 ms", 4000, 0.8, 1.0},
           // A round trip as quiet as before can hide less than the wander
           // since the last measurement: the measurement counts for more
           // than the prediction, though not for all.
           Case{"a quiet round trip", kQuietDelayUs, 0.02, 0.5},
       }) {
    FrequencyEstimator estimator;
    Desk desk(25.0);
    desk.cycle(estimator);
    EXPECT_EQ(estimator.residualUs(), 0.0) << c.what << ": nothing predicts yet";
    for (int i = 0; i < 8; ++i) desk.cycle(estimator);
    EXPECT_NEAR(estimator.residualUs(), 0.0, 1.0) << c.what << ": on time as predicted";
    desk.cycle(estimator, kIntervalUs, 300, 0, 0, c.delayUs);
    // Positive: the clock, put onto the measured time, is judged ahead of it.
    EXPECT_GE(estimator.residualUs(), c.leastShare * 300.0) << c.what;
    EXPECT_LE(estimator.residualUs(), c.mostShare * 300.0) << c.what;
  }
  // Forgetting forgets the phases too.
  FrequencyEstimator estimator;
  Desk desk(25.0);
  for (int i = 0; i < 4; ++i) desk.cycle(estimator);
  desk.cycle(estimator, kIntervalUs, 300, 0, 0, 4000);
  ASSERT_GT(estimator.residualUs(), 100.0);
  estimator.reset();
  EXPECT_EQ(estimator.residualUs(), 0.0);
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
  FrequencyEstimator estimator;
  Desk desk(12.0);
  desk.cycle(estimator);
  estimator.cycleFailed();
  estimator.cycleFailed();
  const RateDecision d = desk.cycle(estimator, 3 * kIntervalUs);
  ASSERT_EQ(d.action, RateDecision::Action::Set);
  EXPECT_NEAR(d.ratePpm, -12.0, 0.01);
}

TEST(FrequencyEstimator, ABigStepIsWhatTheLearnedRateDoesNotExplain) {
  struct Case {
    const char* what;
    double frequencyPpm;
    std::int64_t spanUs;
    double movedUs;  // by someone else, before the third cycle
    bool forgets;
    bool drifts = true;  // the rate set stays the clock's own error
  };
  constexpr std::int64_t kHourUs = 60 * 60 * 1000000LL;
  for (const Case c : {
           Case{"someone moved the clock by 5 s", 30.0, kIntervalUs, 5e6, true},
           Case{"back by 1.2 s", 30.0, kIntervalUs, -1.2e6, true},
           Case{"by exactly 1 s is not more than 1 s", 30.0, kIntervalUs, 1e6, false, false},
           // 300 ppm over an hour drifts 1.08 s per cycle: drift, not a step.
           Case{"300 ppm at 60 minutes", 300.0, kHourUs, 0, false},
           Case{"-450 ppm at 60 minutes", -450.0, kHourUs, 0, false},
       }) {
    FrequencyEstimator estimator;
    Desk desk(c.frequencyPpm);
    desk.cycle(estimator, c.spanUs);
    ASSERT_EQ(desk.cycle(estimator, c.spanUs).action, RateDecision::Action::Set) << c.what;
    desk.moveBySomeoneElse(c.movedUs);
    const RateDecision d = desk.cycle(estimator, c.spanUs);
    if (!c.forgets) {
      EXPECT_EQ(d.action, RateDecision::Action::Set) << c.what;
      if (c.drifts) {
        EXPECT_NEAR(d.ratePpm, -c.frequencyPpm, 0.01) << c.what;
      }
      continue;
    }
    EXPECT_EQ(d.action, RateDecision::Action::Release) << c.what;
    EXPECT_FALSE(estimator.frequencyPpm()) << c.what;
    EXPECT_EQ(estimator.goodCycles(), 1) << c.what << ": the step itself is the new reference";
    // The reference kept: the very next cycle learns again.
    const RateDecision next = desk.cycle(estimator, c.spanUs);
    ASSERT_EQ(next.action, RateDecision::Action::Set) << c.what;
    EXPECT_NEAR(next.ratePpm, -c.frequencyPpm, 0.01) << c.what;
  }
}

TEST(FrequencyEstimator, NoSpanReachesAcrossASleepOrSomeoneElsesSet) {
  // Learned at 25 ppm; then the clock is moved by what is not its frequency,
  // by less than a step the estimate forgets (1 s). Told of it, the estimator
  // starts each server's span again and keeps the rate; untold, the same
  // move is taken for drift (the fault, on the same fixture).
  struct Case {
    const char* what;
    std::int64_t spanUs;
    double movedUs;
  };
  for (const Case c : {
           // Kept by another oscillator, read back 0.3 s ahead: 10 ppm,
           // within the jump threshold (the estimate would take it in).
           Case{"8 hours of sleep", 8 * 3600 * 1000000LL, 300'000},
           // 55 ppm over the interval: beyond the jump threshold.
           Case{"someone else's set by 100 ms", kIntervalUs, -100'000},
       }) {
    for (const bool told : {true, false}) {
      FrequencyEstimator estimator;
      Desk desk(25.0);
      for (int i = 0; i < 6; ++i) desk.cycle(estimator);
      ASSERT_TRUE(estimator.holdsReference(0));
      desk.moveBySomeoneElse(c.movedUs);
      if (told) estimator.restartSpans();
      EXPECT_EQ(estimator.holdsReference(0), !told) << c.what;
      const RateDecision next = desk.cycle(estimator, c.spanUs);
      if (told) {
        EXPECT_EQ(next.action, RateDecision::Action::Keep) << c.what << ": a new reference";
        EXPECT_TRUE(estimator.holdsReference(0)) << c.what;
        for (int i = 0; i < 3; ++i) desk.cycle(estimator);
        EXPECT_NEAR(desk.ratePpm(), -25.0, 0.01) << c.what;
        EXPECT_NEAR(*estimator.frequencyPpm(), 25.0, 0.01) << c.what;
      } else {
        EXPECT_GT(std::fabs(desk.ratePpm() + 25.0), 1.0) << c.what << ": untold, taken for drift";
      }
    }
  }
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
  constexpr std::int64_t kSpanUs = 10 * 60 * 1000000LL;
  for (const Case c : {Case{-800, 500}, Case{-500, 500}, Case{499, -499}, Case{650, -500}}) {
    FrequencyEstimator estimator;
    Desk desk(c.ppm);
    desk.cycle(estimator, kSpanUs);
    const RateDecision d = desk.cycle(estimator, kSpanUs);
    ASSERT_EQ(d.action, RateDecision::Action::Set);
    EXPECT_DOUBLE_EQ(d.ratePpm, c.rate);
  }
}

TEST(FrequencyEstimator, TheRateInEffectIsAccountedFor) {
  // The platform rounds the rate (6.4 ppm steps): the ledger holds what was
  // applied, so the estimate stays the clock's own error.
  FrequencyEstimator estimator;
  Desk desk(33.0);
  desk.setRounding([](double ppm) { return 6.4 * std::round(ppm / 6.4); });
  for (int i = 0; i < 8; ++i) desk.cycle(estimator);
  EXPECT_NEAR(*estimator.frequencyPpm(), 33.0, 0.01);
  EXPECT_DOUBLE_EQ(desk.ratePpm(), -32.0);
}

}  // namespace
}  // namespace orlaven
