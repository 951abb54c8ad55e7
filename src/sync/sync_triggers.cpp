#include "sync/sync_triggers.h"

#include <algorithm>

namespace orlaven {
namespace {

std::chrono::milliseconds steadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

TriggerCoalescer::TriggerCoalescer(SettleTimes times, TimeSource now)
    : times_(times), now_(now ? std::move(now) : TimeSource(steadyNow)) {}

std::chrono::milliseconds TriggerCoalescer::settleOf(SyncTrigger trigger) const {
  switch (trigger) {
    case SyncTrigger::Resume:
      return times_.resume;
    case SyncTrigger::Network:
      return times_.network;
    case SyncTrigger::TimeChange:
      return times_.timeChange;
  }
  return times_.resume;
}

std::optional<std::chrono::milliseconds> TriggerCoalescer::note(SyncTrigger trigger) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  if (trigger == SyncTrigger::TimeChange && ownSetAt_ && now - *ownSetAt_ <= times_.ownSetWindow)
    return std::nullopt;
  // due = max(pending due, now + settle), but at most first event + longest
  const auto wanted = now + settleOf(trigger);
  if (!burstStart_) {
    burstStart_ = now;
    dueAt_ = wanted;
  } else {
    dueAt_ = std::max(dueAt_, wanted);
  }
  dueAt_ = std::min(dueAt_, *burstStart_ + std::max(times_.longest, settleOf(trigger)));
  return std::max(dueAt_ - now, std::chrono::milliseconds{0});
}

void TriggerCoalescer::ownClockSet() {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  ownSetAt_ = now;
}

bool TriggerCoalescer::takeDue() {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  if (!burstStart_ || now < dueAt_) return false;
  burstStart_.reset();
  return true;
}

std::optional<std::chrono::milliseconds> TriggerCoalescer::untilDue() const {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  if (!burstStart_) return std::nullopt;
  return std::max(dueAt_ - now, std::chrono::milliseconds{0});
}

bool OwnSetMarkingClock::setUtcMilliseconds(std::int64_t utcMilliseconds) {
  coalescer_.ownClockSet();
  const bool set = inner_.setUtcMilliseconds(utcMilliseconds);
  coalescer_.ownClockSet();
  return set;
}

}  // namespace orlaven
