// POSIX: the real-time policy SCHED_FIFO at a middling priority, which Linux
// grants to root (or with CAP_SYS_NICE) and refuses to others; a refusal is
// ignored. The work is short and blocks on the network, so it never holds a
// core for long.
#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>

namespace orlaven::platform {

RaisedPriority::RaisedPriority() {
  sched_param previous{};
  if (pthread_getschedparam(pthread_self(), &previousPolicy_, &previous) != 0) return;
  previousPriority_ = previous.sched_priority;
  sched_param raised{};
  raised.sched_priority =
      (sched_get_priority_min(SCHED_FIFO) + sched_get_priority_max(SCHED_FIFO)) / 2;
  raised_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised) == 0;
}

RaisedPriority::~RaisedPriority() {
  if (!raised_) return;
  sched_param previous{};
  previous.sched_priority = previousPriority_;
  pthread_setschedparam(pthread_self(), previousPolicy_, &previous);
}

}  // namespace orlaven::platform
