#include "apps/shared/system_events.h"

#include "platform/win32/system_library.h"

namespace orlaven::ui {
namespace {

// winuser.h declares these for Windows 8 and later only; resolved at run time
// so the program still starts on Windows 7 (which then relies on the broadcast).
using RegisterSuspendResumeFn = void*(WINAPI*)(HANDLE recipient, DWORD flags);
using UnregisterSuspendResumeFn = BOOL(WINAPI*)(void* registration);
constexpr DWORD kNotifyWindowHandle = 0;  // DEVICE_NOTIFY_WINDOW_HANDLE

}  // namespace

std::optional<SyncTrigger> triggerOf(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND)
        return SyncTrigger::Resume;
      return std::nullopt;
    case WM_TIMECHANGE:
      return SyncTrigger::TimeChange;
    case kNetworkChangedMessage:
      return SyncTrigger::Network;
    default:
      return std::nullopt;
  }
}

SystemEvents::SystemEvents(HWND panel)
    : panel_(panel),
      // System threads: only posting, since the panel's thread is the one that
      // cancels the registrations and waits for a running callback.
      network_([panel] { PostMessageW(panel, kNetworkChangedMessage, 0, 0); }) {
  // Without the registration a Modern Standby machine may wake without telling
  // this window; with it the window gets the same WM_POWERBROADCAST messages.
  static const auto registerSuspendResume = platform::lateBound<RegisterSuspendResumeFn>(
      L"user32.dll", "RegisterSuspendResumeNotification");
  if (registerSuspendResume != nullptr)
    suspendResume_ = registerSuspendResume(panel_, kNotifyWindowHandle);
}

SystemEvents::~SystemEvents() {
  static const auto unregisterSuspendResume = platform::lateBound<UnregisterSuspendResumeFn>(
      L"user32.dll", "UnregisterSuspendResumeNotification");
  if (suspendResume_ != nullptr && unregisterSuspendResume != nullptr)
    unregisterSuspendResume(suspendResume_);
}

}  // namespace orlaven::ui
