// How fast or slow the local clock runs, learned from the offsets that
// successive good cycles measure, and the rate correction that follows.
//
// Every good cycle steps the clock onto the server's time, so what the next
// cycle measures is what the clock gained or lost in between:
//
//   residual ppm = (error now - error left after the last set) / span x 1000000
//
// where an error is local clock minus server (the negative of the offset) and
// the span is the server's time between the two measurements. The clock's own
// frequency error is the residual minus the rate correction in effect over the
// span; the correction to set is its negative, clamped to +-kMaxRatePpm.
#pragma once

#include <cstdint>
#include <optional>

namespace orlaven {

// What one good cycle measured and did.
struct OffsetSample {
  std::int64_t serverTimeUs = 0;  // the server's time at the measurement, UTC microseconds
  std::int64_t offsetUs = 0;      // server minus local clock, us; positive: the clock was behind
  std::int64_t stepUs = 0;        // what the set moved the clock by, us (new time minus old)
  std::int64_t leftUs = 0;        // local clock minus server right after the set, us (the
                                  // millisecond rounding, plus the correction setting)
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
  // A step larger than this (either way) means the clock was wrong, not slow:
  // what was learned before it is forgotten. Microseconds.
  static constexpr std::int64_t kForgetStepUs = 1000000;
  // Failed cycles in a row after which the estimate is forgotten.
  static constexpr int kForgetAfterFailedCycles = 3;
  // Spans shorter than this teach nothing (a manual cycle right after an
  // automatic one): a millisecond of network jitter over 50 s is 20 ppm.
  // Below a minute on purpose: the cycles of a one-minute interval start 60 s
  // apart, but each measures when its replies come, and a cycle that waited
  // for a silent primary measures seconds later than one that did not, so
  // their spans fall either side of 60 s. Microseconds.
  static constexpr std::int64_t kShortestSpanUs = 50 * 1000000LL;
  // A span of this length or more gets the full weight kGain in the average;
  // shorter ones proportionally less. Microseconds.
  static constexpr std::int64_t kFullWeightSpanUs = 15 * 60 * 1000000LL;
  // Weight of a new measurement in the running estimate (0 to 1): one half
  // follows a change of temperature within a few cycles and halves the
  // network's jitter.
  static constexpr double kGain = 0.5;
  // A measured frequency this far from the estimate, in ppm, is a change (a
  // new machine state), not noise: the estimate jumps to it.
  static constexpr double kJumpPpm = 20.0;

  // One good cycle: the clock was set (sample.stepUs moved it). `appliedRatePpm`
  // is the correction that was in effect since the previous good cycle (ppm,
  // positive = faster; 0 when none). The first good cycle, and the first after
  // a forgetting, only records the reference.
  RateDecision addSample(const OffsetSample& sample, double appliedRatePpm);

  // One failed cycle: the clock was not set. The reference stays (the clock
  // was not stepped), until kForgetAfterFailedCycles in a row forget it.
  RateDecision cycleFailed();

  // Forgets everything: the next good cycle starts learning again.
  void reset();

  // The clock's own frequency error, ppm, positive = it runs fast; nothing
  // before two good cycles.
  std::optional<double> frequencyPpm() const { return frequencyPpm_; }
  // Good cycles since the last forgetting.
  int goodCycles() const { return goodCycles_; }

 private:
  std::optional<OffsetSample> reference_;  // the last good cycle
  std::optional<double> frequencyPpm_;     // ppm, positive = the clock runs fast
  int goodCycles_ = 0;
  int failedInRow_ = 0;
};

// The correction that cancels a frequency error of `frequencyPpm` (ppm,
// positive = runs fast), clamped to +-kMaxRatePpm: positive = run faster.
double correctionFor(double frequencyPpm);

}  // namespace orlaven
