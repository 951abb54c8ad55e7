// An Endpoint as the socket layer's IPv4 address and back, for the UDP drivers.
// BSD sockets and Winsock lay sockaddr_in out alike (family, port in network
// order, the address's four octets in network order), so both drivers share
// these. Include it after the system's socket header (<netinet/in.h> or
// <winsock2.h>), which declares sockaddr_in, AF_INET, htons and ntohs.
#pragma once

#include <cstring>

#include "platform/udp.h"

namespace orlaven::platform::detail {

inline sockaddr_in toSockaddr(const Endpoint& e) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(e.port);
  // The four octets are already in network order, first octet first.
  std::memcpy(&sa.sin_addr.s_addr, e.address.octets.data(), 4);
  return sa;
}

inline Endpoint fromSockaddr(const sockaddr_in& sa) {
  Endpoint e;
  std::memcpy(e.address.octets.data(), &sa.sin_addr.s_addr, 4);
  e.port = ntohs(sa.sin_port);
  return e;
}

}  // namespace orlaven::platform::detail
