// The tray tip: the program's name on the first line and, once a cycle has
// ended, its result on the second, so a failing desk shows at a glance.
// Text only, no Win32, so it is tested on every build.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "sync/panel_surface.h"

namespace orlaven::ui {

// The shell keeps at most this many UTF-16 units of a tip, the terminating
// zero included.
inline constexpr std::size_t kTrayTipCapacity = 128;

// "NTP时钟同步" alone before the first cycle ends; then a second line,
// "上次同步：2024-03-05 09:07:02 主 偏差-3秒" after a success (主 primary,
// 备 backup; the time is the one just set) or "同步失败：2024-03-05 09:07:02"
// after a failed cycle. Never longer than kTrayTipCapacity - 1 units.
std::u16string trayTip(const std::optional<CycleOutcome>& last);

// What the tray shows of the engine behind the panel.
struct TrayState {
  std::optional<CycleOutcome> lastCycle;  // none before the first cycle ends
  bool engineRunning = true;              // false: the service is not running (session panel)
  bool otherTimeServiceSyncing = false;   // the Windows Time service also sets the clock
  bool otherTimeServiceUnknown = false;   // the Windows Time service could not be asked
};

// The tip of trayTip(lastCycle), except that a stopped engine shows
// "Orlaven 服务未运行" as its second line instead of the last cycle, and a
// third line "注意：Windows 时间服务也在同步本机时钟" warns while the Windows
// Time service synchronises too, or "注意：无法查询 Windows 时间服务，不调节时钟频率"
// while it cannot be asked. Never longer than kTrayTipCapacity - 1 units.
std::u16string trayTip(const TrayState& state);

// The failure icon shows while the last cycle failed or the engine is not running.
bool trayShowsFailure(const TrayState& state);

}  // namespace orlaven::ui
