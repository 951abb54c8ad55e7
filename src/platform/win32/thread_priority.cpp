// Windows: THREAD_PRIORITY_TIME_CRITICAL, base priority 15 in a process of
// normal priority class; above every thread of normal priority, below the
// real-time class. SetThreadPriority needs THREAD_SET_INFORMATION on the
// handle, which the current-thread pseudo handle carries, and no privilege
// (unlike the real-time priority class); Wine accepts it as well but does not
// always pass it on to the host's scheduler.
#include "platform/thread_priority.h"

#include <windows.h>

namespace orlaven::platform {

RaisedPriority::RaisedPriority() {
  previousPriority_ = GetThreadPriority(GetCurrentThread());
  if (previousPriority_ == THREAD_PRIORITY_ERROR_RETURN) return;
  raised_ = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != FALSE;
}

RaisedPriority::~RaisedPriority() {
  if (raised_) SetThreadPriority(GetCurrentThread(), previousPriority_);
}

}  // namespace orlaven::platform
