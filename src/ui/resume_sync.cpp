#include "ui/resume_sync.h"

namespace orlaven::ui {

bool startResumeTimer(HWND panel, WPARAM powerEvent) {
  if (powerEvent != PBT_APMRESUMEAUTOMATIC) return false;
  SetTimer(panel, kResumeTimerId, kResumeSettleMs, nullptr);  // replaces a running one
  return true;
}

bool resumeTimerElapsed(HWND panel, WPARAM timerId) {
  if (timerId != kResumeTimerId) return false;
  KillTimer(panel, kResumeTimerId);
  return true;
}

}  // namespace orlaven::ui
