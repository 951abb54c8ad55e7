// The tray tip's second line after a success and after a failure, and its
// length limit.
#include "apps/rules/tray_status.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/codepage.h"

namespace orlaven::ui {
namespace {

// The tip as UTF-8 for readable comparisons.
std::string utf8(const std::u16string& text) {
  return platform::utf16ToUtf8(text);
}

const platform::CalendarTime kMorning{2024, 3, 5, 9, 7, 2, 0, 2};
const platform::CalendarTime kNewYearsEveLastMs{2024, 12, 31, 23, 59, 59, 999, 2};

TEST(TrayTipTest, ShowsTheLastCycle) {
  const struct {
    std::optional<CycleOutcome> last;
    const char* tip;
  } cases[] = {
      {std::nullopt, "NTP时钟同步"},
      {CycleOutcome{true, ServerRole::Primary, -3, kMorning},
       "NTP时钟同步\n上次同步：2024-03-05 09:07:02 主 偏差-3秒"},
      {CycleOutcome{true, ServerRole::Backup, 0, kNewYearsEveLastMs},
       "NTP时钟同步\n上次同步：2024-12-31 23:59:59 备 偏差0秒"},
      {CycleOutcome{true, ServerRole::Primary, 125, kMorning},
       "NTP时钟同步\n上次同步：2024-03-05 09:07:02 主 偏差125秒"},
      // The role and offset of a failed cycle mean nothing and do not show.
      {CycleOutcome{false, ServerRole::Backup, 7, kMorning},
       "NTP时钟同步\n同步失败：2024-03-05 09:07:02"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8(trayTip(c.last)), c.tip);
}

TEST(TrayTipTest, StaysWithinTheShellsLimit) {
  const platform::CalendarTime huge{INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, 0, 0};
  for (const bool synced : {true, false}) {
    const std::u16string tip = trayTip(CycleOutcome{synced, ServerRole::Backup, INT32_MIN, huge});
    EXPECT_LE(tip.size(), kTrayTipCapacity - 1);
    EXPECT_EQ(tip.substr(0, 8), u"NTP时钟同步\n");
  }
}

// The session panel's tip: a service that is not running replaces the last
// cycle, and the Windows Time service's warning comes last in every state.
TEST(TrayTipTest, ShowsTheEngineAndTheOtherTimeService) {
  const CycleOutcome synced{true, ServerRole::Primary, -3, kMorning};
  const CycleOutcome failed{false, ServerRole::Primary, 0, kMorning};
  const struct {
    TrayState state;
    const char* tip;
    bool failureIcon;
  } cases[] = {
      {TrayState{}, "NTP时钟同步", false},
      {TrayState{synced, true, false}, "NTP时钟同步\n上次同步：2024-03-05 09:07:02 主 偏差-3秒",
       false},
      {TrayState{failed, true, false}, "NTP时钟同步\n同步失败：2024-03-05 09:07:02", true},
      // The last cycle is stale once the service has stopped: it does not show.
      {TrayState{synced, false, false}, "NTP时钟同步\nOrlaven 服务未运行", true},
      {TrayState{std::nullopt, false, false}, "NTP时钟同步\nOrlaven 服务未运行", true},
      {TrayState{std::nullopt, true, true}, "NTP时钟同步\n注意：Windows 时间服务也在同步本机时钟",
       false},
      {TrayState{synced, true, true},
       "NTP时钟同步\n上次同步：2024-03-05 09:07:02 主 偏差-3秒\n注意：Windows "
       "时间服务也在同步本机时钟",
       false},
      {TrayState{failed, false, true},
       "NTP时钟同步\nOrlaven 服务未运行\n注意：Windows 时间服务也在同步本机时钟", true},
      // A Windows Time service that cannot be asked is said as such, not as idle.
      {TrayState{synced, true, false, true},
       "NTP时钟同步\n上次同步：2024-03-05 09:07:02 主 偏差-3秒\n注意：无法查询 Windows "
       "时间服务，不调节时钟频率",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8(trayTip(c.state)), c.tip);
    EXPECT_EQ(trayShowsFailure(c.state), c.failureIcon) << c.tip;
  }
  // The longest tip of all still fits the shell's limit.
  const platform::CalendarTime huge{INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, 0, 0};
  const std::u16string longest =
      trayTip(TrayState{CycleOutcome{true, ServerRole::Backup, INT32_MIN, huge}, true, true, true});
  EXPECT_LE(longest.size(), kTrayTipCapacity - 1);
}

}  // namespace
}  // namespace orlaven::ui
