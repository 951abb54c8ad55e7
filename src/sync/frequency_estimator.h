// How fast or slow the local clock runs, learned from the offsets that good
// cycles measure, and the rate correction that follows.
//
// Every correction of ours (a step, a slew, a rate) is counted in a ledger:
// `correctedUs` is how far, in total, they have moved the clock. Between two
// measurements of the same server the clock's own drift is what the ledger
// does not explain:
//
//   frequency ppm = (error now - error then - (corrected now - corrected then))
//                   / span x 1000000
//
// where an error is local clock minus that server (the negative of the
// offset) and the span is the server's time between the two. Each server is
// compared only with itself: a gap between the two servers is never taken for
// drift. Each span's frequency is weighed by the noise it carries (what the
// round trips at its two ends can hide, over the span's length), so that a
// short, noisy span teaches little and a long, quiet one a lot. The
// correction to set is the negative of the estimate, clamped to +-kMaxRatePpm.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace orlaven {

// What one good cycle measured.
struct OffsetSample {
  int source = 0;                 // which server answered (0 primary, 1 backup)
  std::int64_t serverTimeUs = 0;  // the server's time at the measurement, UTC microseconds
  std::int64_t offsetUs = 0;      // server minus local clock, us; positive: the clock was behind
  double correctedUs = 0;         // the ledger at the measurement: what our corrections have
                                  // moved the clock by in total, us (before this cycle's own)
  std::int64_t delayUs = 0;       // the exchange's round trip, us
};

// What to do with the clock's rate after a cycle.
struct RateDecision {
  enum class Action {
    Keep,     // leave the rate as it is (still learning, or a span too short to judge)
    Set,      // set ratePpm
    Release,  // hand the rate back to the system: the estimate was forgotten
  };
  Action action = Action::Keep;
  double ratePpm = 0.0;  // with Set: the correction, ppm, positive makes the clock run faster
};

class FrequencyEstimator {
 public:
  // A change of the clock by more than this (either way) that our corrections
  // and the learned rate do not explain means the clock was wrong (set by
  // someone, or a resume), not slow: the estimate is forgotten, and this
  // measurement is the new reference. Microseconds.
  static constexpr std::int64_t kForgetStepUs = 1000000;
  // Failed cycles in a row after which the estimate is forgotten.
  static constexpr int kForgetAfterFailedCycles = 3;
  // Spans shorter than this teach nothing (a manual cycle right after an
  // automatic one). Below a minute on purpose: the cycles of a one-minute
  // interval start 60 s apart, but a cycle that waited for a silent primary
  // measures seconds later than one that did not. Microseconds.
  static constexpr std::int64_t kShortestSpanUs = 50 * 1000000LL;
  // How far the clock's frequency wanders on its own (temperature), as a
  // variance growing with time: ppm^2 per second (about 0.3 ppm per hour).
  static constexpr double kWanderPpm2PerSecond = 3e-5;
  // The least noise of one measurement, us: the reading's and the server's
  // own resolution.
  static constexpr double kLeastNoiseUs = 20.0;
  // A measured frequency further from the estimate than this (ppm), and well
  // beyond what the noise explains, is a change (a new machine state): the
  // estimate jumps to it.
  static constexpr double kJumpPpm = 20.0;
  static constexpr double kJumpSigmas = 5.0;

  // One good cycle. The first measurement of each server, and the first after
  // a forgetting, only records the reference.
  RateDecision addSample(const OffsetSample& sample);

  // One failed cycle: the clock was not set. The references stay (the ledger
  // keeps counting), until kForgetAfterFailedCycles in a row forget them.
  RateDecision cycleFailed();

  // Forgets everything: the next good cycle starts learning again.
  void reset();

  // The clock's own frequency error, ppm, positive = it runs fast; nothing
  // before two good cycles of one server.
  std::optional<double> frequencyPpm() const { return frequencyPpm_; }
  // The variance of that estimate, ppm^2.
  double variancePpm2() const { return variancePpm2_; }
  // Good cycles since the last forgetting.
  int goodCycles() const { return goodCycles_; }
  // After the last good cycle: how far the clock's error then (local minus
  // that server, us) is judged to have been from the one measured, the
  // measurement weighed against what the previous one of that server and the
  // learned frequency predicted (a Kalman update of the phase). Positive: the
  // clock was further ahead than measured, so a correction onto the measured
  // time leaves it that far ahead. 0 while nothing predicts (no frequency
  // learned, or the first measurement of that server since a forgetting).
  double residualUs() const { return residualUs_; }

  static constexpr int kSources = 2;

 private:
  struct Reference {
    OffsetSample sample;
    double noiseUs2 = 0;  // the variance of its error, us^2
  };
  // The noise of one measurement's error, us^2: what an uneven path can hide
  // within the round trip. A busy network shows in longer round trips.
  static double noiseOf(const OffsetSample& sample);
  // The phase of one server: the clock's error against it without our
  // corrections (error - corrected, us), as judged at its last measurement.
  struct Phase {
    double phaseUs = 0;
    double varianceUs2 = 0;
    std::int64_t serverTimeUs = 0;
  };
  // Weighs the measurement against the prediction, keeps the judged phase and
  // sets residualUs_; `frequencyPpm` and `variancePpm2` are the estimate
  // before this measurement (nothing: only the measurement counts).
  void trackPhase(std::size_t source, const Reference& current, std::optional<double> frequencyPpm,
                  double variancePpm2);

  std::array<std::optional<Reference>, kSources> references_;  // the last good cycle of each
  std::array<std::optional<Phase>, kSources> phases_;          // the judged phase of each
  double residualUs_ = 0;                                      // us, see residualUs()
  std::optional<double> frequencyPpm_;  // ppm, positive = the clock runs fast
  double variancePpm2_ = 0;
  int goodCycles_ = 0;
  int failedInRow_ = 0;
};

// The correction that cancels a frequency error of `frequencyPpm` (ppm,
// positive = runs fast), clamped to +-kMaxRatePpm: positive = run faster.
double correctionFor(double frequencyPpm);

}  // namespace orlaven
