// A UDP peer on a loopback address that answers each datagram on one port with
// the datagrams it was given last, in order, from that one socket. The fuzz
// targets play a server with it (and a forger at the server's own address and
// port). Linux only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp.h"

namespace orlaven::fuzz {

class LoopbackPeer {
 public:
  // What the peer sends back for one request, one datagram each; it may look
  // at the request.
  using Answer = std::function<std::vector<std::vector<std::uint8_t>>(
      const std::vector<std::uint8_t>& request)>;

  // Binds `port` on an address 127.77.x.y picked for this process (another
  // one is tried when it is taken). Aborts when none can be bound.
  explicit LoopbackPeer(std::uint16_t port);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  const platform::Ipv4Address& address() const { return address_; }
  void answerWith(Answer answer);

  // Waits (at most a second) until the peer has sent every datagram of its
  // first `requests` answers, and returns how many it has answered. A client
  // that took its reply early and closed its socket may be followed by one on
  // the same port, which must not receive the rest of an earlier answer.
  unsigned awaitAnswered(unsigned requests);

 private:
  void run();

  platform::Ipv4Address address_;
  int fd_ = -1;
  std::mutex mutex_;
  Answer answer_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> answered_{0};
  std::thread thread_;
};

}  // namespace orlaven::fuzz
