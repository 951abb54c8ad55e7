// The system's time adjustment (the amount added to the time of day at every
// clock interrupt) as the clock steers it: the steps of each call, apart from
// the operating system's functions so that their order can be checked.
//
// Every call that changes the adjustment is made with the time privilege
// enabled right before it and put back right after (the system asks for
// exactly that). A change the system refuses is noted (refused()); a change
// it reports as made but that its own reading does not show (Wine's stub) is
// taken as no adjustment at all, so the cycle steps as it always did.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace orlaven::platform {

// What the getter reports, in the pair's own units.
struct AdjustmentReading {
  std::uint64_t adjustment = 0;  // added at every interrupt while enabled
  std::uint64_t increment = 0;   // the nominal tick
  bool disabled = true;          // the system's own mechanism is in charge
};

// The operating system's side, one function per call.
struct AdjustmentCalls {
  // Enables the time privilege in the process token; true when it is enabled
  // now. Whatever it changed is undone by restorePrivilege.
  std::function<bool()> enablePrivilege;
  std::function<void()> restorePrivilege;
  std::function<std::optional<AdjustmentReading>()> read;
  // Sets the adjustment (or, with `disable`, hands it back to the system);
  // false when the system refused.
  std::function<bool(std::uint64_t adjustment, bool disable)> write;
};

class TimeAdjustment {
 public:
  explicit TimeAdjustment(AdjustmentCalls calls) : calls_(std::move(calls)) {}

  // adjustment = round(increment x (1 + ppm / 1000000))
  // Returns the rate in effect (ppm, after the rounding), nothing when the
  // platform has no adjustment, refused it, or did not make it.
  std::optional<double> set(double ratePpm);
  // Hands the adjustment back to the system, when one of ours is in effect.
  bool release();
  // At start, or whenever no rate of ours is in effect and no other time
  // service synchronises: an adjustment left enabled by someone else (a
  // program that ended without handing it back) is handed back. True when
  // one was cleared.
  bool clearForeign();

  // The system has refused a change at least once.
  bool refused() const { return refused_; }

 private:
  bool write(std::uint64_t adjustment, bool disable);
  std::uint64_t nominalIncrement();

  AdjustmentCalls calls_;
  std::uint64_t increment_ = 0;
  bool steering_ = false;  // an adjustment of ours is in effect
  bool refused_ = false;
};

}  // namespace orlaven::platform
