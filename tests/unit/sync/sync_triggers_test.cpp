// Wake, network and clock-change events: each burst gives exactly one request,
// due after the settle time of its last event (at most `longest` after its
// first), and a clock change of the program's own gives none. Time is a fake
// the tests move by hand.
#include "sync/sync_triggers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "support/fake_clock.h"

namespace orlaven {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

class SyncTriggersTest : public ::testing::Test {
 protected:
  milliseconds now{1000000};  // any epoch
  TriggerCoalescer coalescer{SettleTimes{}, [this] { return now; }};

  // Advances the fake time by `step` and says whether a request fell due.
  bool after(milliseconds step) {
    now += step;
    return coalescer.takeDue();
  }
};

TEST_F(SyncTriggersTest, OneEventGivesOneRequestExactlyAfterItsSettleTime) {
  const struct {
    SyncTrigger trigger;
    milliseconds settle;
  } cases[] = {
      {SyncTrigger::Resume, 10000ms},
      {SyncTrigger::Network, 5000ms},
      {SyncTrigger::TimeChange, 2000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.trigger));
    EXPECT_EQ(coalescer.note(c.trigger), c.settle);
    EXPECT_EQ(coalescer.untilDue(), c.settle);
    EXPECT_FALSE(after(c.settle - 1ms)) << "due one millisecond early";
    EXPECT_EQ(coalescer.untilDue(), 1ms);
    EXPECT_TRUE(after(1ms));
    EXPECT_FALSE(coalescer.takeDue()) << "a second request for the same event";
    EXPECT_FALSE(after(1h));
    EXPECT_EQ(coalescer.untilDue(), std::nullopt);
  }
}

TEST_F(SyncTriggersTest, ABurstGivesOneRequestAfterItsLastEventHasSettled) {
  // A wake: two power notices a second apart, then three interfaces and their
  // addresses, and a clock change from the firmware.
  EXPECT_EQ(coalescer.note(SyncTrigger::Resume), 10000ms);
  EXPECT_FALSE(after(1000ms));
  EXPECT_EQ(coalescer.note(SyncTrigger::Resume), 10000ms);  // pushed back
  EXPECT_FALSE(after(3000ms));
  EXPECT_EQ(coalescer.note(SyncTrigger::Network), 7000ms);  // the resume's settle is longer
  EXPECT_EQ(coalescer.note(SyncTrigger::TimeChange), 7000ms);
  EXPECT_FALSE(after(6000ms));
  EXPECT_EQ(coalescer.note(SyncTrigger::Network), 5000ms);  // its own settle now ends later
  EXPECT_FALSE(after(4999ms));
  EXPECT_TRUE(after(1ms));
  EXPECT_FALSE(after(1h));
}

TEST_F(SyncTriggersTest, AShortSettleDoesNotBringALongerOneForward) {
  coalescer.note(SyncTrigger::Resume);
  EXPECT_EQ(coalescer.note(SyncTrigger::TimeChange), 10000ms);
  EXPECT_FALSE(after(9999ms));
  EXPECT_TRUE(after(1ms));
}

TEST_F(SyncTriggersTest, ANetworkThatNeverSettlesStillGetsItsRequestAfterTheLongestWait) {
  int requests = 0;
  // An address that comes and goes every 2 s for three minutes.
  for (int i = 0; i < 90; ++i) {
    const auto until = coalescer.note(SyncTrigger::Network);
    ASSERT_TRUE(until.has_value());
    EXPECT_LE(*until, 60000ms);
    if (after(2000ms)) ++requests;
  }
  // Each burst ends 60 s after its first event (at 60, 120 and 180 s) and the
  // next event starts the next one.
  EXPECT_EQ(requests, 3);
  EXPECT_EQ(coalescer.untilDue(), std::nullopt);
}

TEST_F(SyncTriggersTest, AfterARequestTheNextEventStartsANewBurst) {
  coalescer.note(SyncTrigger::TimeChange);
  EXPECT_TRUE(after(2000ms));
  EXPECT_EQ(coalescer.note(SyncTrigger::TimeChange), 2000ms);
  EXPECT_FALSE(after(1999ms));
  EXPECT_TRUE(after(1ms));
}

TEST_F(SyncTriggersTest, ATimeChangeOfTheProgramsOwnSetIsNotNoted) {
  coalescer.ownClockSet();
  now += 4000ms;
  EXPECT_EQ(coalescer.note(SyncTrigger::TimeChange), std::nullopt);
  EXPECT_EQ(coalescer.untilDue(), std::nullopt);
  // Other events in the same moment still count.
  EXPECT_EQ(coalescer.note(SyncTrigger::Network), 5000ms);
  EXPECT_TRUE(after(5000ms));
  // Once the window has passed, a change is someone else's.
  EXPECT_EQ(coalescer.note(SyncTrigger::TimeChange), 2000ms);
  EXPECT_TRUE(after(2000ms));
}

// The system may announce the change while the set still runs (a sent
// broadcast), or only after it returned: both are the program's own.
class AnnouncingClock : public platform::Clock {
 public:
  explicit AnnouncingClock(TriggerCoalescer& c) : coalescer(c) {}
  std::int64_t readUtcMicroseconds() override { return 0; }
  bool setUtcMilliseconds(std::int64_t ms) override {
    sets.push_back(ms);
    noted.push_back(coalescer.note(SyncTrigger::TimeChange));
    return result;
  }
  std::optional<platform::CalendarTime> utcToLocal(std::int64_t) override { return std::nullopt; }

  TriggerCoalescer& coalescer;
  bool result = true;
  std::vector<std::int64_t> sets;
  std::vector<std::optional<milliseconds>> noted;
};

TEST_F(SyncTriggersTest, TheMarkingClockMarksItsSetsBeforeAndAfter) {
  AnnouncingClock inner(coalescer);
  OwnSetMarkingClock clock(inner, coalescer);
  for (const bool result : {true, false}) {
    inner.result = result;
    now += 1h;  // long after any earlier set
    EXPECT_EQ(clock.setUtcMilliseconds(1234), result);
    now += 4900ms;  // a set that took long, announced late
    EXPECT_EQ(coalescer.note(SyncTrigger::TimeChange), std::nullopt);
  }
  EXPECT_EQ(inner.sets, (std::vector<std::int64_t>{1234, 1234}));
  EXPECT_EQ(inner.noted, (std::vector<std::optional<milliseconds>>{std::nullopt, std::nullopt}));
  EXPECT_FALSE(after(1h));
}

// The engine's clock is the marking one: the system's word on rate
// adjustments (a refusal, an adjustment of someone else's handed back) must
// reach the rate steering through it, as the rates themselves do.
TEST_F(SyncTriggersTest, TheMarkingClockPassesTheRateCallsThrough) {
  test::FakeClock inner;
  OwnSetMarkingClock clock(inner, coalescer);
  inner.setForeignRate(12.5);
  EXPECT_TRUE(clock.clearForeignRate());
  EXPECT_EQ(inner.foreignClears(), 1u);
  const std::optional<double> applied = clock.setRatePpm(20.0);
  EXPECT_EQ(applied, inner.rateInEffect());
  EXPECT_TRUE(applied.has_value());
  EXPECT_TRUE(clock.releaseRate());
  EXPECT_FALSE(inner.rateInEffect().has_value());
  EXPECT_FALSE(clock.rateRefused());
  inner.setRefusedBySystem(true);
  EXPECT_FALSE(clock.setRatePpm(20.0).has_value());
  EXPECT_TRUE(clock.rateRefused());
}

}  // namespace
}  // namespace orlaven
