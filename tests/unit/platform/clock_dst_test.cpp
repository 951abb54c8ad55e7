// The hour that repeats when summer time ends: readings stay on the UTC
// timeline, so neither the request's transmit timestamp nor the time the clock
// is set to can be an hour off; only what is shown repeats. POSIX only: the
// zone is chosen through TZ.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "sync/ntp_request.h"

namespace orlaven {
namespace {

// Puts the process in `zone` for the life of the object.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// The platform's display conversions, read at a fixed UTC instant.
class FixedUtcClock final : public platform::Clock {
 public:
  explicit FixedUtcClock(std::int64_t us) : us_(us) {}
  std::int64_t readUtcMicroseconds() override { return us_; }
  bool setUtcMilliseconds(std::int64_t) override { return false; }
  std::optional<platform::CalendarTime> utcToLocal(std::int64_t s) override {
    return platform::systemClock().utcToLocal(s);
  }

 private:
  std::int64_t us_;
};

TEST(RepeatedHour, TheSendTimeFollowsUtcWhileTheDisplayRepeats) {
  const ZoneScope berlin("Europe/Berlin");
  // 2026-10-25, the last Sunday of October: 00:30 UTC is 02:30 summer time,
  // 01:30 UTC is 02:30 winter time. Each with 250 ms.
  struct Case {
    std::int64_t utcSeconds;
  };
  for (const Case c : {Case{1792888200}, Case{1792891800}}) {
    SCOPED_TRACE(c.utcSeconds);
    FixedUtcClock clock(c.utcSeconds * 1000000 + 250000);

    const platform::CalendarTime shown = clock.readLocal();
    EXPECT_EQ(shown.hour, 2);  // inside the repeated hour, both times
    EXPECT_EQ(shown.minute, 30);
    EXPECT_EQ(shown.millisecond, 250);

    // T1, kept for the offset arithmetic, is the UTC reading itself.
    EXPECT_EQ(newNtpRequest(clock).sentMicroseconds, c.utcSeconds * 1000000 + 250000);
  }
}

TEST(RepeatedHour, TheSystemClockReadsUtcWhateverTheZone) {
  const ZoneScope berlin("Europe/Berlin");
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t read = platform::systemClock().readUtcMicroseconds() / 1000000;
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_GE(read, before);
  EXPECT_LE(read, after);
}

}  // namespace
}  // namespace orlaven

#endif
