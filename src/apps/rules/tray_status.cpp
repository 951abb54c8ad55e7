#include "apps/rules/tray_status.h"

#include "platform/codepage.h"
#include "util/format_text.h"
#include "win32ui/texts.h"

namespace orlaven::ui {
namespace {

// "2024-03-05 09:07:02", local time.
std::u16string timeText(const platform::CalendarTime& t) {
  char text[96];  // room for six full-width int fields
  formatText(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
  return platform::asciiToUtf16(text);
}

}  // namespace

std::u16string trayTip(const std::optional<CycleOutcome>& last) {
  std::u16string tip = text::kTrayTitle;
  if (!last) return tip;
  if (last->synced) {
    tip += text::kTipLastSync + timeText(last->time) +
           (last->role == ServerRole::Primary ? text::kTipPrimary : text::kTipBackup) +
           text::kTipOffset + platform::asciiToUtf16(std::to_string(last->offsetSeconds)) +
           text::kTipSeconds;
  } else {
    tip += text::kTipSyncFailed + timeText(last->time);
  }
  // The fields are bounded, so this only guards against a nonsense calendar.
  if (tip.size() > kTrayTipCapacity - 1) tip.resize(kTrayTipCapacity - 1);
  return tip;
}

std::u16string trayTip(const TrayState& state) {
  std::u16string tip = state.engineRunning ? trayTip(state.lastCycle)
                                           : std::u16string(text::kTrayTitle) + text::kTipNoService;
  if (state.otherTimeServiceSyncing) tip += text::kTipOtherTimeService;
  if (state.otherTimeServiceUnknown) tip += text::kTipTimeServiceUnknown;
  if (tip.size() > kTrayTipCapacity - 1) tip.resize(kTrayTipCapacity - 1);
  return tip;
}

bool trayShowsFailure(const TrayState& state) {
  return !state.engineRunning || (state.lastCycle && !state.lastCycle->synced);
}

}  // namespace orlaven::ui
