// Every message and timer id of the main panel's window, in one block: the
// tray icon's, the panel's own, and those of the engine that drives the
// panel. A window has one engine (the classic program's LocalEngine or the
// session panel's RemoteEngine), so the two engines' ids may share numbers;
// the panel's own never meet an engine's. The Windows harness posts some of
// them to the running programs, by these same names.
#pragma once

#include <windows.h>

namespace orlaven::ui {

// The tray icon: its id with the shell (one icon per panel window), and the
// message that the shell sends for mouse events over it (lParam the event).
inline constexpr UINT kTrayIconId = 128;
inline constexpr UINT kTrayCallbackMessage = WM_USER + 100;  // 1124

// The panel's own messages, posted to itself from any thread.
// A line changed: wParam is the label (1023 or 1004), or kBothLabels to show
// 1004 and then 1023.
inline constexpr UINT kShowLinesMessage = WM_APP + 1;
inline constexpr WPARAM kBothLabels = 0;
// The first show was swallowed: finish docking into the tray.
inline constexpr UINT kDockAtStartMessage = WM_APP + 2;
// A synchronisation cycle has ended: show it in the tray.
inline constexpr UINT kCycleEndedMessage = WM_APP + 3;

// The panel's own timers.
// After a display change: place the panel again (main_panel.cpp says how often).
inline constexpr UINT_PTR kPlaceAgainTimerId = 3;
// While the shell refuses the tray icon: ask for it again.
inline constexpr UINT_PTR kTrayRetryTimerId = 4;

// Messages that an engine posts to the panel lie from here up; the panel's
// own lie below. Each comes back to the engine's handleMessage.
inline constexpr UINT kFirstEngineMessage = WM_APP + 16;

// The classic program's engine (LocalEngine).
// The query button's query has ended (posted by the query's thread).
inline constexpr UINT kQueryFinishedMessage = kFirstEngineMessage;
// The network came up or changed (posted by SystemEvents' watcher; wParam,
// lParam 0).
inline constexpr UINT kNetworkChangedMessage = kFirstEngineMessage + 1;  // WM_APP + 17
// The engine's second: every tick is one.
inline constexpr UINT_PTR kTickTimerId = 1;
// One-shot: a wake, network or clock change has settled and asks for a
// synchronisation; re-armed by every event.
inline constexpr UINT_PTR kTriggerTimerId = 2;

// The session panel's engine (RemoteEngine), posted by the connection's thread.
// A snapshot from the service is waiting.
inline constexpr UINT kSnapshotMessage = kFirstEngineMessage;
// The service is not (or no longer) there.
inline constexpr UINT kServiceDownMessage = kFirstEngineMessage + 1;
// Waits for the answer to a request (PanelLinkState::kRequestAnswerTime).
inline constexpr UINT_PTR kRequestTimerId = 16;
// While the service is not running: a look whether an upgrade or a removal
// asks the panel to end (its marker beside the program).
inline constexpr UINT_PTR kEndMarkerTimerId = 17;

static_assert(kCycleEndedMessage < kFirstEngineMessage);
static_assert(kTrayCallbackMessage < WM_APP);
// The panel's timers are its own: an engine offered WM_TIMER leaves them to it.
static_assert(kPlaceAgainTimerId != kTickTimerId && kPlaceAgainTimerId != kTriggerTimerId &&
              kPlaceAgainTimerId != kRequestTimerId && kPlaceAgainTimerId != kEndMarkerTimerId);
static_assert(kTrayRetryTimerId != kTickTimerId && kTrayRetryTimerId != kTriggerTimerId &&
              kTrayRetryTimerId != kRequestTimerId && kTrayRetryTimerId != kEndMarkerTimerId);

}  // namespace orlaven::ui
