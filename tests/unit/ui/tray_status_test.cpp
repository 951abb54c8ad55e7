// The tray tip's second line after a success and after a failure, and its
// length limit.
#include "ui/tray_status.h"

#include <gtest/gtest.h>

#include <climits>

namespace orlaven::ui {
namespace {

// The tip as UTF-8 for readable comparisons.
std::string utf8(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

const platform::CalendarTime kMorning{2024, 3, 5, 9, 7, 2, 0, 2};
const platform::CalendarTime kNewYearsEve{2024, 12, 31, 23, 59, 59, 999, 2};

TEST(TrayTipTest, ShowsTheLastCycle) {
  const struct {
    std::optional<CycleOutcome> last;
    const char* tip;
  } cases[] = {
      {std::nullopt, "NTP时钟同步"},
      {CycleOutcome{true, ServerRole::Primary, -3, kMorning},
       "NTP时钟同步\n上次同步：2024-03-05 09:07:02 主 偏差-3秒"},
      {CycleOutcome{true, ServerRole::Backup, 0, kNewYearsEve},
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

}  // namespace
}  // namespace orlaven::ui
