// Events outside the interval that make a synchronisation worth asking for: the
// machine woke up, the network came up or changed, someone else changed the
// clock. Such events come in bursts (a wake sends two power notices and brings
// several interfaces and addresses back); the coalescer turns each burst into
// exactly one request, after the burst has settled.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/clock.h"

namespace orlaven {

enum class SyncTrigger {
  Resume,      // woken from sleep, hibernation or Modern Standby
  Network,     // an address was added on an interface that is up, or an interface changed
  TimeChange,  // the system time was changed by someone other than this program
};

// How long after an event its request becomes due, in milliseconds. A later
// event of the same burst pushes the request back to its own settle time, but
// never beyond `longest` after the burst's first event, so a flapping network
// still gets its synchronisation.
struct SettleTimes {
  std::chrono::milliseconds resume{10000};     // adapter link and address back after a wake
  std::chrono::milliseconds network{5000};     // DHCP and routes after an address appears
  std::chrono::milliseconds timeChange{2000};  // soon: the clock is wrong now
  std::chrono::milliseconds longest{60000};
  // A time change within this long of the program's own set is the program's own.
  std::chrono::milliseconds ownSetWindow{5000};
};

// Thread-safe: events, the program's own sets and the due check may come from
// different threads. Time comes from a monotonic source in milliseconds (any
// epoch; never set back, unaffected by setting the clock).
class TriggerCoalescer {
 public:
  using TimeSource = std::function<std::chrono::milliseconds()>;

  // `now` defaults to std::chrono::steady_clock.
  explicit TriggerCoalescer(SettleTimes times = {}, TimeSource now = {});

  // Notes an event. Returns how long from now until the pending request is due
  // (the caller arms its timer for that long, replacing an earlier arming), or
  // nothing when the event was dropped (a time change of the program's own).
  std::optional<std::chrono::milliseconds> note(SyncTrigger trigger);

  // The program is about to set, or has just set, the clock: time changes
  // within ownSetWindow of the latest such call are not noted. Call it both
  // before and after the set, since the system may announce the change while
  // the set is still running.
  void ownClockSet();

  // True once per burst, when its request is due; the request is then cleared.
  bool takeDue();

  // How long until the pending request is due (0 when overdue); nothing when
  // no request is pending. For re-arming a timer that fired early.
  std::optional<std::chrono::milliseconds> untilDue() const;

 private:
  std::chrono::milliseconds settleOf(SyncTrigger trigger) const;

  const SettleTimes times_;
  const TimeSource now_;
  mutable std::mutex mutex_;
  std::optional<std::chrono::milliseconds> burstStart_;  // first event of the pending burst
  std::chrono::milliseconds dueAt_{0};                   // when the pending request is due
  std::optional<std::chrono::milliseconds> ownSetAt_;    // latest ownClockSet()
};

// A clock that tells the coalescer about every set before and after passing it
// on, so the change it causes is not taken for someone else's.
class OwnSetMarkingClock : public platform::Clock {
 public:
  OwnSetMarkingClock(platform::Clock& inner, TriggerCoalescer& coalescer)
      : inner_(inner), coalescer_(coalescer) {}

  std::int64_t readUtcMicroseconds() override { return inner_.readUtcMicroseconds(); }
  bool setUtcMilliseconds(std::int64_t utcMilliseconds) override;
  std::optional<platform::CalendarTime> utcToLocal(std::int64_t utcSeconds) override {
    return inner_.utcToLocal(utcSeconds);
  }
  // A rate change moves no reading at once: nothing to mark. Every other
  // call of the clock passes through as it is.
  std::optional<double> setRatePpm(double ratePpm) override { return inner_.setRatePpm(ratePpm); }
  bool releaseRate() override { return inner_.releaseRate(); }
  bool rateRefused() const override { return inner_.rateRefused(); }
  bool clearForeignRate() override { return inner_.clearForeignRate(); }

 private:
  platform::Clock& inner_;
  TriggerCoalescer& coalescer_;
};

}  // namespace orlaven
