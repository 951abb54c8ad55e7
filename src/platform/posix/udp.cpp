// IPv4 UDP over BSD sockets. No socket layer needs starting here.
#include "platform/udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

// after the system's socket headers, which it needs
#include "platform/sockaddr_ipv4.h"

namespace orlaven::platform {
namespace {

using detail::fromSockaddr;
using detail::toSockaddr;

int fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

SocketLayer::SocketLayer() : started_(true) {}
SocketLayer::~SocketLayer() = default;

std::optional<UdpSocket> UdpSocket::open() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::nullopt;
  return UdpSocket(s);
}

void UdpSocket::close() {
  if (handle_ != kNoHandle) ::close(fd(handle_));
  handle_ = kNoHandle;
}

bool UdpSocket::bind(const Endpoint& local) {
  const sockaddr_in sa = toSockaddr(local);
  return ::bind(fd(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

std::optional<Endpoint> UdpSocket::localEndpoint() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd(handle_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
  if (sa.sin_family != AF_INET) return std::nullopt;
  return fromSockaddr(sa);
}

long UdpSocket::sendTo(std::span<const std::uint8_t> bytes, const Endpoint& to) {
  const sockaddr_in sa = toSockaddr(to);
  ssize_t sent;
  do {
    sent = ::sendto(fd(handle_), bytes.data(), bytes.size(), 0,
                    reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? -1 : static_cast<long>(sent);
}

bool UdpSocket::connect(const Endpoint& peer) {
  const sockaddr_in sa = toSockaddr(peer);
  return ::connect(fd(handle_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

long UdpSocket::send(std::span<const std::uint8_t> bytes) {
  ssize_t sent;
  do {
    sent = ::send(fd(handle_), bytes.data(), bytes.size(), 0);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? -1 : static_cast<long>(sent);
}

bool UdpSocket::setNonBlocking() {
  const int flags = ::fcntl(fd(handle_), F_GETFL);
  return flags >= 0 && ::fcntl(fd(handle_), F_SETFL, flags | O_NONBLOCK) == 0;
}

// poll rather than select: the same wait, without select's limit on descriptor
// numbers. A signal does not cut the wait short; it resumes with the time left.
WaitResult UdpSocket::waitReadable(std::chrono::microseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // Round up to whole milliseconds so the wait never ends before the limit.
    const long long ms = left.count() <= 0 ? 0 : (left.count() + 999) / 1000;
    pollfd p{fd(handle_), POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(ms));
    if (n > 0) return (p.revents & POLLIN) ? WaitResult::Readable : WaitResult::Error;
    if (n == 0) return WaitResult::TimedOut;
    if (errno != EINTR) return WaitResult::Error;
  }
}

// MSG_TRUNC makes recvfrom return the datagram's whole length even when only
// part of it fits, so a caller can tell a long datagram from an exact one.
ReceiveResult UdpSocket::receive(std::span<std::uint8_t> buffer) {
  ReceiveResult result;
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n;
  do {
    n = ::recvfrom(fd(handle_), buffer.data(), buffer.size(), MSG_TRUNC,
                   reinterpret_cast<sockaddr*>(&from), &len);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return result;
  result.length = static_cast<long>(n);
  if (from.sin_family == AF_INET) result.from = fromSockaddr(from);
  return result;
}

}  // namespace orlaven::platform
