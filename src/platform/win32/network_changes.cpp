#include "platform/win32/network_changes.h"

// after windows.h
#include <winsock2.h>
#include <ws2ipdef.h>
// after ws2ipdef.h, without which it leaves out the change notifications
#include <iphlpapi.h>

#include <utility>

#include "platform/win32/system_library.h"

namespace orlaven::platform {
namespace {

// iphlpapi.dll is no Known DLL: imported at load time, Windows would look for
// it beside the program first, and an elevated Orlaven.exe started from a
// folder that users can write to would map a planted copy. It is loaded from
// the system folder instead, once, and stays loaded.
struct IpHelper {
  decltype(&NotifyUnicastIpAddressChange) notifyAddress = nullptr;
  decltype(&NotifyIpInterfaceChange) notifyInterface = nullptr;
  decltype(&GetIpInterfaceEntry) interfaceEntry = nullptr;
  decltype(&CancelMibChangeNotify2) cancel = nullptr;

  IpHelper() {
    const HMODULE module = loadSystemLibrary(L"iphlpapi.dll");
    notifyAddress = functionIn<decltype(notifyAddress)>(module, "NotifyUnicastIpAddressChange");
    notifyInterface = functionIn<decltype(notifyInterface)>(module, "NotifyIpInterfaceChange");
    interfaceEntry = functionIn<decltype(interfaceEntry)>(module, "GetIpInterfaceEntry");
    cancel = functionIn<decltype(cancel)>(module, "CancelMibChangeNotify2");
  }
  // Wine 8's iphlpapi.dll lacks GetIpInterfaceEntry (and never calls back):
  // each watch is registered only with what it needs.
  bool watchesAddresses() const { return notifyAddress && cancel; }
  bool watchesInterfaces() const { return notifyInterface && interfaceEntry && cancel; }
};

const IpHelper& ipHelper() {
  static const IpHelper helper;
  return helper;
}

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
  if (ipHelper().interfaceEntry(&current) != NO_ERROR || !current.Connected) return;
  static_cast<const NetworkChanges*>(watch)->changed();
}

}  // namespace

NetworkChanges::NetworkChanges(std::function<void()> changed) : changed_(std::move(changed)) {
  // No initial notification: the program synchronises at start anyway when
  // the interval says so. A refused registration leaves only that source out.
  const IpHelper& helper = ipHelper();
  void* self = this;
  if (helper.watchesAddresses() &&
      helper.notifyAddress(AF_INET, onAddressChange, self, FALSE, &addressChanges_) != NO_ERROR)
    addressChanges_ = nullptr;
  if (helper.watchesInterfaces() && helper.notifyInterface(AF_INET, onInterfaceChange, self, FALSE,
                                                           &interfaceChanges_) != NO_ERROR)
    interfaceChanges_ = nullptr;
}

NetworkChanges::~NetworkChanges() {
  // CancelMibChangeNotify2 waits for a callback that is running.
  // A handle exists only when its registration was made.
  if (interfaceChanges_ != nullptr) ipHelper().cancel(interfaceChanges_);
  if (addressChanges_ != nullptr) ipHelper().cancel(addressChanges_);
}

}  // namespace orlaven::platform
