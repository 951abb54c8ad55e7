// Resynchronising after sleep: a machine woken from sleep or hibernation keeps
// the clock that drifted while it slept. On resume the panel waits a short
// settle time for the network to come back, then asks for one synchronisation
// exactly as the tray's "立即同步" does.
#pragma once

#include <windows.h>

namespace orlaven::ui {

// The one-shot timer on the panel (timer 1 is the scheduler's tick).
inline constexpr UINT_PTR kResumeTimerId = 2;
// How long after the resume the synchronisation is asked for, in ms: enough
// for a network adapter to get its link and address back.
inline constexpr UINT kResumeSettleMs = 10000;

// WM_POWERBROADCAST on `panel`: a resume (PBT_APMRESUMEAUTOMATIC, sent on
// every resume) starts the settle timer, or starts it again when a second
// resume comes first, so one wake leads to one synchronisation. True when the
// event was a resume.
bool startResumeTimer(HWND panel, WPARAM powerEvent);

// WM_TIMER on `panel`: true when it is the settle timer, which is stopped
// here (one shot); the caller then requests the synchronisation.
bool resumeTimerElapsed(HWND panel, WPARAM timerId);

}  // namespace orlaven::ui
