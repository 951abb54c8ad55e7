// What a synchronisation cycle tells the panel about its end, once per cycle:
// which server gave the time, its offset and the time set, or that it failed.
#include <gtest/gtest.h>

#include "integration/sync_rig.h"
#include "support/simulator.h"
#include "sync/scheduler.h"

namespace orlaven {
namespace {

using test::Simulator;
using test::SyncRig;

using test::kFrozen;

struct OutcomeCase {
  const char* name;
  int pair;  // the servers are 127.0.42.(2 pair + 1) and 127.0.42.(2 pair + 2)
  std::vector<std::string> primaryOptions;
  std::vector<std::string> backupOptions;
  bool clockSets;
  bool synced;
  ServerRole role;
  std::int32_t offsetSeconds;
};

void PrintTo(const OutcomeCase& c, std::ostream* out) {
  *out << c.name;
}

// Offsets of x.5 seconds keep the truncation toward zero far from the
// exchange's few microseconds of loopback delay.
const OutcomeCase kCases[] = {
    {"HealthyPrimary", 0, {"--offset", "2.5"}, {}, true, true, ServerRole::Primary, 2},
    {"BackupAfterRefusingPrimary",
     1,
     {"--satellites", "0"},
     {"--offset", "-3.5"},
     true,
     true,
     ServerRole::Backup,
     -3},
    {"BackupAfterSilentPrimary", 2, {"--silent-ntp", "1"}, {}, true, true, ServerRole::Backup, 0},
    {"BothRefuse",
     3,
     {"--status", "0"},
     {"--satellites", "0"},
     true,
     false,
     ServerRole::Primary,
     0},
    {"ClockCannotBeSet", 4, {}, {}, false, false, ServerRole::Primary, 0},
};

class CycleOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(CycleOutcomeTest, ReportsTheEndOfTheCycleOnce) {
  const OutcomeCase& c = GetParam();
  const std::string p = "127.0.42." + std::to_string(2 * c.pair + 1);
  const std::string b = "127.0.42." + std::to_string(2 * c.pair + 2);
  Simulator primary(p, c.primaryOptions);
  Simulator backup(b, c.backupOptions);
  SyncRig rig(p, b);
  if (!c.synced) rig.clock.freeze(kFrozen);  // a frozen clock would skew a real exchange
  rig.clock.setSetResult(c.clockSets);
  runSyncCycle(rig.context, rig.panel);

  const std::vector<CycleOutcome> outcomes = rig.panel.cycleOutcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  const CycleOutcome& o = outcomes[0];
  EXPECT_EQ(o.synced, c.synced);
  if (c.synced) {
    EXPECT_EQ(o.role, c.role);
    EXPECT_EQ(o.offsetSeconds, c.offsetSeconds);
    // The time the clock was set to, as the synced line shows it.
    ASSERT_EQ(rig.clock.setCalls().size(), 1u);
    const platform::CalendarTime set =
        test::FakeClock::calendarOfMilliseconds(rig.clock.setCalls()[0]);
    EXPECT_EQ(
        std::tie(o.time.year, o.time.month, o.time.day, o.time.hour, o.time.minute, o.time.second),
        std::tie(set.year, set.month, set.day, set.hour, set.minute, set.second));
  } else {
    // When the cycle failed: the frozen time, as the both-failed line shows it.
    EXPECT_EQ(
        std::tie(o.time.year, o.time.month, o.time.day, o.time.hour, o.time.minute, o.time.second),
        std::tie(kFrozen.year, kFrozen.month, kFrozen.day, kFrozen.hour, kFrozen.minute,
                 kFrozen.second));
  }
}

INSTANTIATE_TEST_SUITE_P(Cycles, CycleOutcomeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlaven
