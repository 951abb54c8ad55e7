// A raised priority for the calling thread over a few milliseconds of
// time-critical work (from sending a time request to setting the clock), so
// that busy programs of normal priority cannot delay the reading of the reply
// or the set.
#pragma once

namespace orlaven::platform {

// Raises the calling thread's priority for the life of the object and puts the
// previous one back at its end. Where the system does not permit the raise,
// nothing changes and the work runs as before.
class RaisedPriority {
 public:
  RaisedPriority();
  ~RaisedPriority();
  RaisedPriority(const RaisedPriority&) = delete;
  RaisedPriority& operator=(const RaisedPriority&) = delete;

  bool raised() const { return raised_; }

 private:
  bool raised_ = false;
  int previousPolicy_ = 0;    // posix: the scheduling policy before the raise
  int previousPriority_ = 0;  // the priority (Windows) or the static priority (posix) before
};

}  // namespace orlaven::platform
