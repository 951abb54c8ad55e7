// The service's power and shutdown controls as data, against the values the
// system documents (Wine sends no display notices and no pre-shutdown, so the
// numbers are what can be checked here), and the display rule in order.
#include "service/power_controls.h"

#include <gtest/gtest.h>

#include <vector>

namespace orlaven::service {
namespace {

TEST(PowerControls, TheDocumentedNumbers) {
  // winsvc.h: SERVICE_ACCEPT_PRESHUTDOWN 0x100, SERVICE_CONTROL_PRESHUTDOWN 15;
  // winuser.h: PBT_POWERSETTINGCHANGE 0x8013, DEVICE_NOTIFY_SERVICE_HANDLE 1.
  EXPECT_EQ(kAcceptPreshutdown, 0x100u);
  EXPECT_EQ(kControlPreshutdown, 15u);
  EXPECT_EQ(kPowerSettingChange, 0x8013u);
  EXPECT_EQ(kNotifyServiceHandle, 1u);
  EXPECT_EQ(kControlsAcceptedRunning, 0x1u | 0x4u | 0x40u | 0x100u | 0x200u);
  // {6FE69556-704A-47A0-8F24-C28D936FDA47}
  EXPECT_EQ(kConsoleDisplayState.data1, 0x6FE69556u);
  EXPECT_EQ(kConsoleDisplayState.data2, 0x704Au);
  EXPECT_EQ(kConsoleDisplayState.data3, 0x47A0u);
  EXPECT_EQ(kConsoleDisplayState.data4,
            (std::array<std::uint8_t, 8>{0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}));
}

TEST(DisplayWake, OnlyTheDisplayComingOnAfterItWasOffIsAWake) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> notices;
    std::vector<bool> wakes;
  };
  constexpr auto off = DisplayWake::kOff, on = DisplayWake::kOn, dim = DisplayWake::kDimmed;
  for (const Case& c : {
           Case{"the notice at registration, display on", {on}, {false}},
           Case{"off, then on", {on, off, on}, {false, false, true}},
           Case{"dimmed and back is no wake", {on, dim, on}, {false, false, false}},
           Case{"off, dimmed, then on", {on, off, dim, on}, {false, false, false, true}},
           Case{"on twice after off: one wake", {off, on, on}, {false, true, false}},
           Case{"registered while off", {off, on}, {false, true}},
       }) {
    DisplayWake rule;
    std::vector<bool> wakes;
    for (const std::uint32_t n : c.notices) wakes.push_back(rule.note(n));
    EXPECT_EQ(wakes, c.wakes) << c.what;
  }
}

}  // namespace
}  // namespace orlaven::service
