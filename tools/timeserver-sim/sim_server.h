// One simulated GPS time server on one loopback address: the status service on
// UDP 37, the SNTP service on UDP 123 and an optional UDP control port.
#pragma once

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim_settings.h"

namespace timeserver_sim {

constexpr std::uint16_t kStatusPort = 37;
constexpr std::uint16_t kNtpPort = 123;

// A bound UDP socket, closed with the object.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

class SimServer {
 public:
  SimServer(const Address& address, const SimSettings& settings, bool verbose);

  // Binds the two services and, when asked, the control port (0: the system
  // picks one). Empty on success, else why not.
  std::string start(std::optional<std::uint16_t> controlPort);
  std::uint16_t controlPort() const { return controlPort_; }

  // Serves until "quit" arrives on the control port or `stop` turns non-zero.
  void run(const volatile std::sig_atomic_t& stop);

 private:
  using Clock = std::chrono::steady_clock;
  using SenderKey = std::pair<Address, std::uint16_t>;  // source address and port (0: ephemeral)

  struct Pending {
    Clock::time_point due;
    std::uint16_t service;  // 37 or 123: which service the reply belongs to
    sockaddr_in to;
    std::vector<std::uint8_t> bytes;
    bool ownSocket = false;  // a forgery: from the service's own socket, whatever reply-from says
  };

  void serveStatus();
  void serveNtp();
  // True when the server should end.
  bool serveControl();
  std::string handleCommand(const std::string& line, bool& quit);
  std::string applyWords(const std::vector<std::string>& words);

  // Opens the sockets replies leave from under `settings`; empty on success.
  std::string prepareSenders(const SimSettings& settings,
                             std::map<SenderKey, Socket>& senders) const;
  SenderKey sourceFor(std::uint16_t service) const;
  // Junk to the requester at once, from each stray source the settings name.
  void sendStrays(std::uint16_t service, const sockaddr_in& to);
  void sendFlood(const std::vector<std::uint8_t>& junk, const sockaddr_in& to);
  // The forgeries of one request, from the service's own socket, ahead of its reply.
  void sendForgeries(std::uint16_t service, const sockaddr_in& to,
                     const std::vector<std::uint8_t>& forgery);
  void schedule(std::uint16_t service, const sockaddr_in& to, std::vector<std::uint8_t> bytes);
  void scheduleAt(Clock::time_point due, std::uint16_t service, const sockaddr_in& to,
                  std::vector<std::uint8_t> bytes, bool ownSocket);
  void sendDue();
  int pollTimeoutMs() const;

  Address address_;
  SimSettings settings_;
  bool verbose_;
  Socket status_;
  Socket ntp_;
  Socket control_;
  std::uint16_t controlPort_ = 0;
  std::map<SenderKey, Socket> senders_;
  std::deque<Pending> pending_;  // in order of arrival; every reply is held equally long
  unsigned statusRequests_ = 0;
  unsigned ntpRequests_ = 0;
  unsigned straysSent_ = 0;
  unsigned forgedSent_ = 0;
  std::array<std::uint8_t, 8>
      lastTransmit_{};  // the previous request's transmit timestamp, for replays
};

}  // namespace timeserver_sim
