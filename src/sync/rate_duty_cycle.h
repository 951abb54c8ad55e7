// A rate between two that the clock can apply, as their average over time.
//
// The clock's rate moves in steps (the Windows adjustment: one unit of 100 ns
// per 15.625 ms tick, 6.4 ppm). A wanted rate w between the applicable rates
// lo and hi is held by running each period P at lo for (1 - s) x P and at hi
// for s x P, where
//
//   s = (w - lo) / (hi - lo)
//
// so the average over every period is w; the clock's error against a clock
// running at w stays within (hi - lo) x s x (1 - s) x P, at most g x P / 4 for
// a step g (24 us for 6.4 ppm and P = 15 s), and is back to zero at the end
// of every period. A wanted rate the clock applies as asked needs no switching.
// What is asked of the clock stays within +-kMaxRatePpm: a rate that the
// platform's step would carry past it is held at the step inside.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace orlaven {

class RateDutyCycle {
 public:
  // Length of one period (low phase, then high phase), monotonic microseconds:
  // short enough that the swing stays a few tens of microseconds with the
  // 6.4 ppm step (small beside a network's jitter), at eight switches a
  // minute; a new rate (a slew's end, a cycle) starts a period afresh, and
  // what the interrupted one had gained or lost stays, so a short period
  // also keeps that small.
  static constexpr std::int64_t kPeriodUs = 15 * 1000000LL;

  // Starts holding `wantedPpm` (ppm, positive = faster) from `nowUs`
  // (monotonic microseconds). Returns the average rate now in effect (the
  // wanted one, or the nearest applicable when no neighbour on the other side
  // is), nothing when the clock refused the rate (nothing is then switched).
  std::optional<double> start(double wantedPpm, std::int64_t nowUs, platform::Clock& clock);

  // At or after nextSwitchUs(): applies the other phase's rate. Does nothing
  // before it. A refused switch ends the switching (the clock keeps the rate
  // it has).
  void switchIfDue(std::int64_t nowUs, platform::Clock& clock);

  // When the next switch is due (monotonic microseconds); nothing while no
  // switching runs.
  std::optional<std::int64_t> nextSwitchUs() const;

  // Ends the switching; the caller hands the rate back.
  void stop() { switching_ = false; }

  bool switching() const { return switching_; }
  double lowPpm() const { return lowPpm_; }
  double highPpm() const { return highPpm_; }
  double highShare() const { return highShare_; }

 private:
  bool switching_ = false;
  bool inHigh_ = false;             // the current phase runs at highPpm_
  std::int64_t periodStartUs_ = 0;  // monotonic us
  double lowPpm_ = 0.0;             // ppm, the lower applicable rate
  double highPpm_ = 0.0;            // ppm, the higher applicable rate
  double highShare_ = 0.0;          // s, 0 to 1: the share of every period at highPpm_
};

}  // namespace orlaven
