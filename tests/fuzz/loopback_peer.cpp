#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace orlaven::fuzz {

LoopbackPeer::LoopbackPeer(std::uint16_t port) {
  std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    address_.octets = {127, 77, static_cast<std::uint8_t>(pick() % 250 + 1),
                       static_cast<std::uint8_t>(pick() % 250 + 1)};
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    std::uint32_t host = 0;
    for (std::uint8_t octet : address_.octets) host = (host << 8) | octet;
    local.sin_addr.s_addr = htonl(host);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
      fd_ = fd;
    } else {
      ::close(fd);
    }
  }
  if (fd_ < 0) {
    std::fprintf(stderr, "loopback peer: no 127.77.x.y address free on port %u\n", port);
    std::abort();
  }
  thread_ = std::thread([this] { run(); });
}

LoopbackPeer::~LoopbackPeer() {
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

void LoopbackPeer::answerWith(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

unsigned LoopbackPeer::awaitAnswered(unsigned requests) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (answered_.load() < requests && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return answered_.load();
}

void LoopbackPeer::run() {
  std::vector<std::uint8_t> request(2048);
  while (!stop_) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t n = ::recvfrom(fd_, request.data(), request.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 0) continue;
    std::vector<std::vector<std::uint8_t>> replies;
    {
      std::lock_guard lock(mutex_);
      if (answer_) {
        replies = answer_(std::vector<std::uint8_t>(request.begin(), request.begin() + n));
      }
    }
    for (const std::vector<std::uint8_t>& reply : replies) {
      ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from),
               fromSize);
    }
    answered_.fetch_add(1);
  }
}

}  // namespace orlaven::fuzz
