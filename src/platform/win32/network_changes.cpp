#include "platform/win32/network_changes.h"

// after windows.h
#include <winsock2.h>
#include <ws2ipdef.h>
// after ws2ipdef.h, without which it leaves out the change notifications
#include <iphlpapi.h>

#include <utility>

namespace orlaven::platform {
namespace {

bool isLoopback(const SOCKADDR_INET& address) {
  return address.si_family == AF_INET && (ntohl(address.Ipv4.sin_addr.s_addr) >> 24) == 127;
}

void CALLBACK onAddressChange(void* watch, MIB_UNICASTIPADDRESS_ROW* row,
                              MIB_NOTIFICATION_TYPE type) {
  if (type != MibAddInstance || row == nullptr || isLoopback(row->Address)) return;
  static_cast<const NetworkChanges*>(watch)->changed();
}

void CALLBACK onInterfaceChange(void* watch, MIB_IPINTERFACE_ROW* row, MIB_NOTIFICATION_TYPE type) {
  if ((type != MibAddInstance && type != MibParameterNotification) || row == nullptr) return;
  // The row passed in names the interface only; its state is read afresh.
  MIB_IPINTERFACE_ROW current{};
  current.Family = AF_INET;
  current.InterfaceLuid = row->InterfaceLuid;
  if (GetIpInterfaceEntry(&current) != NO_ERROR || !current.Connected) return;
  static_cast<const NetworkChanges*>(watch)->changed();
}

}  // namespace

NetworkChanges::NetworkChanges(std::function<void()> changed) : changed_(std::move(changed)) {
  // No initial notification: the program synchronises at start anyway when
  // the interval says so. A refused registration leaves only that source out.
  void* self = this;
  if (NotifyUnicastIpAddressChange(AF_INET, onAddressChange, self, FALSE, &addressChanges_) !=
      NO_ERROR)
    addressChanges_ = nullptr;
  if (NotifyIpInterfaceChange(AF_INET, onInterfaceChange, self, FALSE, &interfaceChanges_) !=
      NO_ERROR)
    interfaceChanges_ = nullptr;
}

NetworkChanges::~NetworkChanges() {
  // CancelMibChangeNotify2 waits for a callback that is running.
  if (interfaceChanges_ != nullptr) CancelMibChangeNotify2(interfaceChanges_);
  if (addressChanges_ != nullptr) CancelMibChangeNotify2(addressChanges_);
}

}  // namespace orlaven::platform
