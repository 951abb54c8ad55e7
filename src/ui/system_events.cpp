#include "ui/system_events.h"

// after windows.h
#include <winsock2.h>
#include <ws2ipdef.h>
// after ws2ipdef.h, without which it leaves out the change notifications
#include <iphlpapi.h>

#include "ui/late_bound.h"

namespace orlaven::ui {
namespace {

// winuser.h declares these for Windows 8 and later only; resolved at run time
// so the program still starts on Windows 7 (which then relies on the broadcast).
using RegisterSuspendResumeFn = void*(WINAPI*)(HANDLE recipient, DWORD flags);
using UnregisterSuspendResumeFn = BOOL(WINAPI*)(void* registration);
constexpr DWORD kNotifyWindowHandle = 0;  // DEVICE_NOTIFY_WINDOW_HANDLE

bool isLoopback(const SOCKADDR_INET& address) {
  return address.si_family == AF_INET && (ntohl(address.Ipv4.sin_addr.s_addr) >> 24) == 127;
}

// System threads. Only posting: CancelMibChangeNotify2 waits for a callback
// that runs, and the panel's thread is the one that cancels.
void CALLBACK onAddressChange(void* panel, MIB_UNICASTIPADDRESS_ROW* row,
                              MIB_NOTIFICATION_TYPE type) {
  if (type != MibAddInstance || row == nullptr || isLoopback(row->Address)) return;
  PostMessageW(static_cast<HWND>(panel), kNetworkChangedMessage, 0, 0);
}

void CALLBACK onInterfaceChange(void* panel, MIB_IPINTERFACE_ROW* row, MIB_NOTIFICATION_TYPE type) {
  if ((type != MibAddInstance && type != MibParameterNotification) || row == nullptr) return;
  // The row passed in names the interface only; its state is read afresh.
  MIB_IPINTERFACE_ROW current{};
  current.Family = AF_INET;
  current.InterfaceLuid = row->InterfaceLuid;
  if (GetIpInterfaceEntry(&current) != NO_ERROR || !current.Connected) return;
  PostMessageW(static_cast<HWND>(panel), kNetworkChangedMessage, 0, 0);
}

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

SystemEvents::SystemEvents(HWND panel) : panel_(panel) {
  // Without the registration a Modern Standby machine may wake without telling
  // this window; with it the window gets the same WM_POWERBROADCAST messages.
  static const auto registerSuspendResume =
      lateBound<RegisterSuspendResumeFn>(L"user32.dll", "RegisterSuspendResumeNotification");
  if (registerSuspendResume != nullptr)
    suspendResume_ = registerSuspendResume(panel_, kNotifyWindowHandle);

  // IPv4 only: the time servers are IPv4 addresses. No initial notification:
  // the program synchronises at start anyway when the interval says so.
  if (NotifyUnicastIpAddressChange(AF_INET, onAddressChange, panel_, FALSE, &addressChanges_) !=
      NO_ERROR)
    addressChanges_ = nullptr;
  if (NotifyIpInterfaceChange(AF_INET, onInterfaceChange, panel_, FALSE, &interfaceChanges_) !=
      NO_ERROR)
    interfaceChanges_ = nullptr;
}

SystemEvents::~SystemEvents() {
  if (interfaceChanges_ != nullptr) CancelMibChangeNotify2(interfaceChanges_);
  if (addressChanges_ != nullptr) CancelMibChangeNotify2(addressChanges_);
  static const auto unregisterSuspendResume =
      lateBound<UnregisterSuspendResumeFn>(L"user32.dll", "UnregisterSuspendResumeNotification");
  if (suspendResume_ != nullptr && unregisterSuspendResume != nullptr)
    unregisterSuspendResume(suspendResume_);
}

}  // namespace orlaven::ui
