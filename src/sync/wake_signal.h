// A wait object for one sleeping thread: wake() from any thread; wait() returns
// once a wake has come since the last wait returned, so none is ever lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orlaven {

class WakeSignal {
 public:
  using Clock = std::chrono::steady_clock;

  void wake() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    woken_.notify_one();
  }

  // Sleeps until a wake, then consumes it.
  void wait() {
    std::unique_lock lock(mutex_);
    woken_.wait(lock, [this] { return pending_; });
    pending_ = false;
  }

  // Sleeps until a wake or `deadline`, whichever comes first; a wake is
  // consumed. True when woken.
  bool waitUntil(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const bool woken = woken_.wait_until(lock, deadline, [this] { return pending_; });
    pending_ = false;
    return woken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false;
};

}  // namespace orlaven
