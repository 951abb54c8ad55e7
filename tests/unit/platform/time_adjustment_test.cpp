// The time adjustment's calls in order, through recording stand-ins for the
// system's functions: the privilege is enabled right before every change and
// put back right after, a refusal is noted, a change that the system's own
// reading does not show counts as none (Wine), and an adjustment someone else
// left is handed back.
#include "platform/time_adjustment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlaven::platform {
namespace {

constexpr std::uint64_t kIncrement = 156250;  // 100 ns units of a 15.625 ms tick

struct System {
  std::vector<std::string> calls;
  bool privilegeHeld = true;
  bool writesRefused = false;
  bool writesIgnored = false;  // reports success, changes nothing (Wine 8)
  AdjustmentReading state{kIncrement, kIncrement, true};

  AdjustmentCalls make() {
    AdjustmentCalls c;
    c.enablePrivilege = [this] {
      calls.push_back("enable");
      return privilegeHeld;
    };
    c.restorePrivilege = [this] { calls.push_back("restore"); };
    c.read = [this]() -> std::optional<AdjustmentReading> {
      calls.push_back("read");
      return state;
    };
    c.write = [this](std::uint64_t adjustment, bool disable) {
      calls.push_back(disable ? "write off" : "write " + std::to_string(adjustment));
      if (writesRefused || !privilegeHeld) return false;
      if (!writesIgnored) state = {disable ? kIncrement : adjustment, kIncrement, disable};
      return true;
    };
    return c;
  }
};

// Every write sits between an enable right before it and a restore right after.
void expectEveryWriteUnderThePrivilege(const std::vector<std::string>& calls) {
  int writes = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind("write", 0) != 0) continue;
    ++writes;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(calls[i - 1], "enable") << "call " << i;
    ASSERT_LT(i + 1, calls.size());
    EXPECT_EQ(calls[i + 1], "restore") << "call " << i;
  }
  EXPECT_GT(writes, 0);
}

TEST(TimeAdjustment, EveryChangeIsMadeWithThePrivilegeEnabledRightBeforeIt) {
  System system;
  TimeAdjustment adjustment(system.make());
  // +6.4 ppm is one unit more per tick.
  const std::optional<double> applied = adjustment.set(6.4);
  ASSERT_TRUE(applied);
  EXPECT_NEAR(*applied, 6.4, 1e-9);
  EXPECT_EQ(system.state.adjustment, kIncrement + 1);
  EXPECT_FALSE(system.state.disabled);
  ASSERT_TRUE(adjustment.set(-12.8));
  ASSERT_TRUE(adjustment.release());
  EXPECT_TRUE(system.state.disabled);
  EXPECT_EQ(system.calls, (std::vector<std::string>{
                              "read",  // the nominal increment, once
                              "enable", "write 156251", "restore", "read",  // set, then checked
                              "enable", "write 156248", "restore", "read",  //
                              "enable", "write off", "restore",             // handed back
                          }));
  expectEveryWriteUnderThePrivilege(system.calls);
  EXPECT_FALSE(adjustment.refused());
  // Nothing of ours in effect: a second release calls nothing.
  const std::size_t before = system.calls.size();
  EXPECT_TRUE(adjustment.release());
  EXPECT_EQ(system.calls.size(), before);
}

TEST(TimeAdjustment, WhatTheSystemDoesWithAChange) {
  struct Case {
    const char* what;
    bool privilegeHeld, writesRefused, writesIgnored;
    bool applied, refused;
  };
  for (const Case& c : {
           Case{"the privilege cannot be enabled", false, false, false, false, true},
           Case{"the setter fails", true, true, false, false, true},
           // Wine: reported as done, the reading still says disabled. No
           // refusal to log: the cycle steps as it always did there.
           Case{"the setter reports success but changes nothing", true, false, true, false, false},
           Case{"the setter works", true, false, false, true, false},
       }) {
    System system;
    system.privilegeHeld = c.privilegeHeld;
    system.writesRefused = c.writesRefused;
    system.writesIgnored = c.writesIgnored;
    TimeAdjustment adjustment(system.make());
    EXPECT_EQ(adjustment.set(20.0).has_value(), c.applied) << c.what;
    EXPECT_EQ(adjustment.refused(), c.refused) << c.what;
    if (c.privilegeHeld) expectEveryWriteUnderThePrivilege(system.calls);
    for (std::size_t i = 0; i < system.calls.size(); ++i) {
      if (system.calls[i] == "enable") {
        ASSERT_LT(i + 1, system.calls.size()) << c.what;
        EXPECT_TRUE(system.calls[i + 1] == "restore" || system.calls[i + 1].rfind("write", 0) == 0)
            << c.what << ": the privilege is put back after every enable";
      }
    }
  }
}

TEST(TimeAdjustment, AnAdjustmentLeftBySomeoneElseIsHandedBack) {
  System system;
  system.state = {kIncrement + 40, kIncrement, false};  // a crashed instance's +256 ppm
  TimeAdjustment adjustment(system.make());
  EXPECT_TRUE(adjustment.clearForeign());
  EXPECT_TRUE(system.state.disabled);
  EXPECT_EQ(system.calls, (std::vector<std::string>{"read", "enable", "write off", "restore"}));
  // Nothing left: nothing written.
  system.calls.clear();
  EXPECT_FALSE(adjustment.clearForeign());
  EXPECT_EQ(system.calls, (std::vector<std::string>{"read"}));
  // Ours in effect: never taken for someone else's.
  ASSERT_TRUE(adjustment.set(10.0));
  system.calls.clear();
  EXPECT_FALSE(adjustment.clearForeign());
  EXPECT_TRUE(system.calls.empty());
}

}  // namespace
}  // namespace orlaven::platform
