// IPv4 UDP over Winsock 2.2.
#include "platform/udp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <vector>

// after the system's socket headers, which it needs
#include "platform/sockaddr_ipv4.h"

namespace orlaven::platform {
namespace {

using detail::fromSockaddr;
using detail::toSockaddr;

// Without this, an ICMP "port unreachable" for an earlier send makes the
// socket readable and the next receive fail (WSAECONNRESET); other systems
// keep such errors away from unconnected sockets, and so does this one then.
constexpr DWORD kUdpConnReset = 0x9800000C;  // SIO_UDP_CONNRESET, _WSAIOW(IOC_VENDOR, 12)

// Large enough for any UDP datagram, so a receive always learns its whole length.
constexpr int kLargestDatagram = 65536;

SOCKET sock(std::intptr_t handle) {
  return static_cast<SOCKET>(handle);
}

}  // namespace

SocketLayer::SocketLayer() {
  WSADATA data{};
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketLayer::~SocketLayer() {
  if (started_) WSACleanup();
}

std::optional<UdpSocket> UdpSocket::open() {
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return std::nullopt;
  BOOL report = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, kUdpConnReset, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
  return UdpSocket(static_cast<std::intptr_t>(s));
}

void UdpSocket::close() {
  if (handle_ != kNoHandle) closesocket(sock(handle_));
  handle_ = kNoHandle;
}

bool UdpSocket::bind(const Endpoint& local) {
  const sockaddr_in sa = toSockaddr(local);
  return ::bind(sock(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

std::optional<Endpoint> UdpSocket::localEndpoint() const {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (::getsockname(sock(handle_), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return std::nullopt;
  if (sa.sin_family != AF_INET) return std::nullopt;
  return fromSockaddr(sa);
}

long UdpSocket::sendTo(std::span<const std::uint8_t> bytes, const Endpoint& to) {
  const sockaddr_in sa = toSockaddr(to);
  const int sent = ::sendto(sock(handle_), reinterpret_cast<const char*>(bytes.data()),
                            static_cast<int>(bytes.size()), 0,
                            reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  return sent == SOCKET_ERROR ? -1 : static_cast<long>(sent);
}

// connect() on a datagram socket only sets the default peer: no packet is
// sent. Windows then delivers only that peer's datagrams to the socket; an
// ICMP port-unreachable from it may surface as WSAECONNRESET on the next
// receive, which reads as a failed receive (no reply).
bool UdpSocket::connect(const Endpoint& peer) {
  const sockaddr_in sa = toSockaddr(peer);
  return ::connect(sock(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

long UdpSocket::send(std::span<const std::uint8_t> bytes) {
  const int sent = ::send(sock(handle_), reinterpret_cast<const char*>(bytes.data()),
                          static_cast<int>(bytes.size()), 0);
  return sent == SOCKET_ERROR ? -1 : static_cast<long>(sent);
}

bool UdpSocket::setNonBlocking() {
  u_long on = 1;
  return ioctlsocket(sock(handle_), FIONBIO, &on) == 0;
}

WaitResult UdpSocket::waitReadable(std::chrono::microseconds limit) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(sock(handle_), &readable);
  const long long us = limit.count() < 0 ? 0 : limit.count();
  timeval tv{};
  tv.tv_sec = static_cast<long>(us / 1000000);
  tv.tv_usec = static_cast<long>(us % 1000000);
  const int n = ::select(0, &readable, nullptr, nullptr, &tv);
  if (n == SOCKET_ERROR) return WaitResult::Error;
  return n > 0 ? WaitResult::Readable : WaitResult::TimedOut;
}

ReceiveResult UdpSocket::receive(std::span<std::uint8_t> buffer) {
  ReceiveResult result;
  std::vector<char> whole(kLargestDatagram);
  sockaddr_in from{};
  int len = sizeof from;
  const int n = ::recvfrom(sock(handle_), whole.data(), kLargestDatagram, 0,
                           reinterpret_cast<sockaddr*>(&from), &len);
  if (n == SOCKET_ERROR) return result;
  const std::size_t stored =
      static_cast<std::size_t>(n) < buffer.size() ? static_cast<std::size_t>(n) : buffer.size();
  if (stored > 0) std::memcpy(buffer.data(), whole.data(), stored);
  result.length = n;
  if (from.sin_family == AF_INET) result.from = fromSockaddr(from);
  return result;
}

}  // namespace orlaven::platform
