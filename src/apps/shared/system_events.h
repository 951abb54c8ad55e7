// Where wake-ups, network changes and clock changes come from on Windows, as
// SyncTrigger events for the panel's TriggerCoalescer.
//
// - Resume: WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC (every resume) or
//   PBT_APMRESUMESUSPEND (a resume the user caused). On Modern Standby (S0 low
//   power idle) machines these broadcasts are not always sent to every window;
//   a window registered with RegisterSuspendResumeNotification gets them.
// - Network: NotifyUnicastIpAddressChange (an IPv4 address added) and
//   NotifyIpInterfaceChange (an IPv4 interface changed and is connected), through
//   platform::NetworkChanges, whose callback posts kNetworkChangedMessage to the
//   panel.
// - TimeChange: WM_TIMECHANGE, which the system sends to every top-level window
//   after the time was set (also after this program's own set, which the
//   coalescer then drops).
#pragma once

#include <windows.h>

#include <optional>

#include "apps/shared/panel_ids.h"
#include "platform/win32/network_changes.h"
#include "sync/sync_triggers.h"

namespace orlaven::ui {

// The trigger a message of the panel stands for, if any.
std::optional<SyncTrigger> triggerOf(UINT message, WPARAM wParam);

// Registrations for the panel's window, for the life of the object.
class SystemEvents {
 public:
  explicit SystemEvents(HWND panel);
  ~SystemEvents();  // unregisters; waits for a network callback that is running
  SystemEvents(const SystemEvents&) = delete;
  SystemEvents& operator=(const SystemEvents&) = delete;

 private:
  HWND panel_;
  void* suspendResume_ = nullptr;  // HPOWERNOTIFY, Windows 8 and later
  platform::NetworkChanges network_;
};

}  // namespace orlaven::ui
