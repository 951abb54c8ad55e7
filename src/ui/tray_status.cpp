#include "ui/tray_status.h"

#include <cstdio>

namespace orlaven::ui {
namespace {

// ASCII text widened to UTF-16.
std::u16string widen(const char* ascii) {
  std::u16string out;
  for (; *ascii != '\0'; ++ascii) out += static_cast<char16_t>(*ascii);
  return out;
}

// "2024-03-05 09:07:02", local time.
std::u16string timeText(const platform::CalendarTime& t) {
  char text[96];  // room for six full-width int fields
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return widen(text);
}

}  // namespace

std::u16string trayTip(const std::optional<CycleOutcome>& last) {
  std::u16string tip = u"NTP时钟同步";
  if (!last) return tip;
  if (last->synced) {
    tip += u"\n上次同步：" + timeText(last->time) +
           (last->role == ServerRole::Primary ? u" 主" : u" 备") + u" 偏差" +
           widen(std::to_string(last->offsetSeconds).c_str()) + u"秒";
  } else {
    tip += u"\n同步失败：" + timeText(last->time);
  }
  // The fields are bounded, so this only guards against a nonsense calendar.
  if (tip.size() > kTrayTipCapacity - 1) tip.resize(kTrayTipCapacity - 1);
  return tip;
}

std::u16string trayTip(const TrayState& state) {
  std::u16string tip = state.engineRunning ? trayTip(state.lastCycle)
                                           : std::u16string(u"NTP时钟同步\nOrlaven 服务未运行");
  if (state.otherTimeServiceSyncing) tip += u"\n注意：Windows 时间服务也在同步本机时钟";
  if (tip.size() > kTrayTipCapacity - 1) tip.resize(kTrayTipCapacity - 1);
  return tip;
}

bool trayShowsFailure(const TrayState& state) {
  return !state.engineRunning || (state.lastCycle && !state.lastCycle->synced);
}

}  // namespace orlaven::ui
