// Network comings and goings, for a sync once the network has settled: an IPv4
// address added on an interface other than loopback, or an IPv4 interface that
// changed and is connected. IPv4 only: the time servers are IPv4 addresses.
//
// The system calls back on a thread of its own (NotifyUnicastIpAddressChange,
// NotifyIpInterfaceChange; Windows Vista and later). Wine accepts both
// registrations but never calls back, so under Wine the change is posted by
// the test harness instead.
#pragma once

#include <windows.h>

#include <functional>

namespace orlaven::platform {

class NetworkChanges {
 public:
  // `changed` runs on a system thread and must not wait for the thread that
  // destroys this object (the destructor waits for a running callback).
  explicit NetworkChanges(std::function<void()> changed);
  ~NetworkChanges();
  NetworkChanges(const NetworkChanges&) = delete;
  NetworkChanges& operator=(const NetworkChanges&) = delete;

  void changed() const { changed_(); }

 private:
  std::function<void()> changed_;
  HANDLE addressChanges_ = nullptr;
  HANDLE interfaceChanges_ = nullptr;
};

}  // namespace orlaven::platform
