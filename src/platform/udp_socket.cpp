// What UdpSocket does alike on every system: its ownership of the handle. The
// handle's creation, use and close are the drivers' (posix/, win32/udp.cpp).
#include "platform/udp.h"

namespace orlaven::platform {

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : handle_(other.handle_) {
  other.handle_ = kNoHandle;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  close();
}

}  // namespace orlaven::platform
