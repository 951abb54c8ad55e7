#include "sim_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "util/byte_io.h"

namespace timeserver_sim {
namespace {

constexpr std::uint32_t kNtpEpochDelta = 2208988800u;  // 1900-01-01 to 1970-01-01 in seconds

sockaddr_in toSockaddr(const Address& a, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::memcpy(&sa.sin_addr.s_addr, a.data(), 4);  // octets are in network order already
  return sa;
}

Address addressOf(const sockaddr_in& sa) {
  Address a{};
  std::memcpy(a.data(), &sa.sin_addr.s_addr, 4);
  return a;
}

std::string endpointText(const sockaddr_in& sa) {
  return formatIpv4(addressOf(sa)) + ":" + std::to_string(ntohs(sa.sin_port));
}

// A UDP socket bound to address:port, or why not.
std::optional<Socket> bindUdp(const Address& a, std::uint16_t port, std::string& why) {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (s.fd() < 0) {
    why = std::string("cannot create a socket: ") + std::strerror(errno);
    return std::nullopt;
  }
  const sockaddr_in sa = toSockaddr(a, port);
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    why = "cannot bind " + formatIpv4(a) + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return s;
}

struct Datagram {
  std::vector<std::uint8_t> bytes;
  sockaddr_in from{};
  bool ok = false;
};

Datagram receiveFrom(int fd) {
  Datagram d;
  d.bytes.resize(65536);
  socklen_t len = sizeof d.from;
  const ssize_t n = ::recvfrom(fd, d.bytes.data(), d.bytes.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&d.from), &len);
  if (n < 0) return d;
  d.bytes.resize(static_cast<std::size_t>(n));
  d.ok = true;
  return d;
}

struct NtpTime {
  std::uint32_t seconds;   // since 1900-01-01 00:00 UTC, modulo 2^32
  std::uint32_t fraction;  // units of 2^-32 s
};

// Real UTC time plus the configured offset, as an NTP timestamp.
NtpTime serverNow(const SimSettings& s) {
  std::timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t sec = static_cast<std::int64_t>(now.tv_sec) + s.offsetSeconds;
  std::int64_t ns = now.tv_nsec + s.offsetNanos;
  if (ns >= 1000000000) {
    ns -= 1000000000;
    sec += 1;
  }
  // Two's complement wraps the era exactly as NTP does (modulo 2^32).
  const auto ntpSeconds =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(sec) + kNtpEpochDelta);
  const auto fraction =
      static_cast<std::uint32_t>((static_cast<std::uint64_t>(ns) << 32) / 1000000000u);
  return {ntpSeconds, fraction};
}

// One 48-byte SNTP server reply (layout at serveNtp).
std::vector<std::uint8_t> ntpReply(std::uint8_t firstByte, std::uint8_t stratum, std::uint8_t poll,
                                   const std::array<std::uint8_t, 8>& originate,
                                   const NtpTime& received, const NtpTime& transmitted) {
  orlaven::ByteWriter out;
  out.u8(firstByte);
  out.u8(stratum);
  out.u8(poll);
  out.u8(0xEC);
  out.u32be(0);
  out.u32be(0);
  out.bytes(std::vector<std::uint8_t>{'G', 'P', 'S', 0});
  out.u32be(received.seconds);
  out.u32be(0);
  out.bytes(originate);
  out.u32be(received.seconds);
  out.u32be(received.fraction);
  out.u32be(transmitted.seconds);
  out.u32be(transmitted.fraction);
  return out.take();
}

void fitLength(std::vector<std::uint8_t>& bytes, std::size_t length) {
  bytes.resize(length, 0);
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

SimServer::SimServer(const Address& address, const SimSettings& settings, bool verbose)
    : address_(address), settings_(settings), verbose_(verbose) {}

std::string SimServer::start(std::optional<std::uint16_t> controlPort) {
  std::string why;
  auto status = bindUdp(address_, kStatusPort, why);
  if (!status) return why;
  auto ntp = bindUdp(address_, kNtpPort, why);
  if (!ntp) return why;
  status_ = std::move(*status);
  ntp_ = std::move(*ntp);
  if (controlPort) {
    auto control = bindUdp(address_, *controlPort, why);
    if (!control) return why;
    control_ = std::move(*control);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(control_.fd(), reinterpret_cast<sockaddr*>(&sa), &len);
    controlPort_ = ntohs(sa.sin_port);
  }
  return prepareSenders(settings_, senders_);
}

SimServer::SenderKey SimServer::sourceFor(std::uint16_t service) const {
  return {settings_.replyFromAddress.value_or(address_),
          settings_.replyFromOtherPort ? std::uint16_t{0} : service};
}

std::string SimServer::prepareSenders(const SimSettings& settings,
                                      std::map<SenderKey, Socket>& senders) const {
  std::map<SenderKey, Socket> fresh;
  for (const std::uint16_t service : {kStatusPort, kNtpPort}) {
    const SenderKey key{settings.replyFromAddress.value_or(address_),
                        settings.replyFromOtherPort ? std::uint16_t{0} : service};
    if (key == SenderKey{address_, service} || fresh.count(key) != 0)
      continue;  // the service's own socket
    if (auto kept = senders.find(key); kept != senders.end()) {
      fresh.emplace(key, std::move(kept->second));
      senders.erase(kept);
      continue;
    }
    std::string why;
    auto s = bindUdp(key.first, key.second, why);
    if (!s) {
      // Hand back what was taken, so the old senders stay complete.
      for (auto& [k, sock] : fresh) senders.emplace(k, std::move(sock));
      return why;
    }
    fresh.emplace(key, std::move(*s));
  }
  senders = std::move(fresh);  // senders no longer needed close here
  return "";
}

// Status reply, 6 bytes unless status-length says otherwise:
//   0-3  word, big-endian (clients ignore it)
//   4    status byte, 1 = valid
//   5    satellite count
void SimServer::serveStatus() {
  const Datagram in = receiveFrom(status_.fd());
  if (!in.ok) return;
  ++statusRequests_;
  const std::string from = endpointText(in.from);
  if (!isLoopback(addressOf(in.from))) return;  // answers go to this machine only
  sendStrays(kStatusPort, in.from);
  if (settings_.forgeStatus != StatusForgery::None) {
    // status 1 and 99 satellites, one byte short or one too many
    std::vector<std::uint8_t> forgery{0, 0, 0, 0, 1, 99};
    if (settings_.forgeStatus == StatusForgery::Short)
      forgery.pop_back();
    else
      forgery.push_back(0);
    sendForgeries(kStatusPort, in.from, forgery);
  }
  if (settings_.silentStatus ||
      (settings_.forgeOnly && settings_.forgeStatus != StatusForgery::None)) {
    if (verbose_)
      std::fprintf(stderr, "status request #%u from %s (%zu bytes): silent\n", statusRequests_,
                   from.c_str(), in.bytes.size());
    return;
  }
  orlaven::ByteWriter out;
  out.u32be(settings_.word);
  out.u8(settings_.status);
  out.u8(settings_.satellites);
  std::vector<std::uint8_t> reply = out.take();
  fitLength(reply, settings_.statusLength);
  if (verbose_) {
    std::fprintf(
        stderr,
        "status request #%u from %s (%zu bytes): status %u, satellites %u, %zu bytes back\n",
        statusRequests_, from.c_str(), in.bytes.size(), settings_.status, settings_.satellites,
        reply.size());
  }
  schedule(kStatusPort, in.from, std::move(reply));
}

// SNTP server reply, 48 bytes unless ntp-length says otherwise (big-endian):
//   0      LI, version, mode (ntp-first-byte; 0x1C = LI 0, version 3, server)
//   1      stratum (stratum=, 1)  2  poll, copied    3  precision 2^-20
//   4-11   root delay and dispersion, 0
//   12-15  reference identifier "GPS"
//   16-23  reference timestamp: the whole second of receipt
//   24-31  originate: the request's transmit timestamp (bytes 40-47), zeros if short;
//          or zero, altered or replayed (originate=)
//   32-39  receive timestamp, T2, at receipt
//   40-47  transmit timestamp, T3, also at receipt: a held reply looks like path
//          delay; zeros with zero-transmit=1
// Forgeries (forge-ntp=) leave ahead of it from the same socket.
void SimServer::serveNtp() {
  const Datagram in = receiveFrom(ntp_.fd());
  if (!in.ok) return;
  NtpTime received = serverNow(settings_);
  if (settings_.receiveEarlyMs > 0) {
    // In 2^-32 s units, borrowing from the seconds (modulo 2^32, as NTP wraps).
    const std::uint64_t stamp = (std::uint64_t{received.seconds} << 32) | received.fraction;
    const std::uint64_t early = (std::uint64_t{settings_.receiveEarlyMs} << 32) / 1000u;
    const std::uint64_t moved = stamp - early;
    received = {static_cast<std::uint32_t>(moved >> 32), static_cast<std::uint32_t>(moved)};
  }
  ++ntpRequests_;
  const std::string from = endpointText(in.from);
  if (!isLoopback(addressOf(in.from))) return;
  sendStrays(kNtpPort, in.from);
  std::array<std::uint8_t, 8> requestTransmit{};
  if (in.bytes.size() >= 48) std::copy_n(in.bytes.begin() + 40, 8, requestTransmit.begin());
  const std::uint8_t poll = in.bytes.size() > 2 ? in.bytes[2] : 4;
  if (settings_.forgeNtp != NtpForgery::None) {
    // A forger who knows everything but the request's transmit timestamp:
    // its replies put the server a day ahead, so one taken shows at once.
    NtpTime ahead = serverNow(settings_);
    ahead.seconds += 86400;
    std::array<std::uint8_t, 8> guessed = requestTransmit;
    guessed[7] ^= 0x01;
    std::vector<std::uint8_t> forgery;
    if (settings_.forgeNtp == NtpForgery::Junk) {
      forgery.assign(48, 0xA5);
    } else {
      forgery = ntpReply(0x1C, 1, poll, guessed, ahead, ahead);
      if (settings_.forgeNtp == NtpForgery::Short) {
        std::copy(requestTransmit.begin(), requestTransmit.end(), forgery.begin() + 24);
        forgery.resize(47);
      }
    }
    sendForgeries(kNtpPort, in.from, forgery);
  }
  if (settings_.silentNtp || (settings_.forgeOnly && settings_.forgeNtp != NtpForgery::None)) {
    if (verbose_)
      std::fprintf(stderr, "ntp request #%u from %s (%zu bytes): silent\n", ntpRequests_,
                   from.c_str(), in.bytes.size());
    return;
  }
  const NtpTime transmitted = serverNow(settings_);
  std::array<std::uint8_t, 8> originate = requestTransmit;
  switch (settings_.originate) {
    case Originate::Echo:
      break;
    case Originate::Zero:
      originate.fill(0);
      break;
    case Originate::Altered:
      originate[7] ^= 0x01;
      break;
    case Originate::Replayed:
      originate = lastTransmit_;
      break;
  }
  lastTransmit_ = requestTransmit;
  NtpTime sent = transmitted;
  if (settings_.zeroTransmit) sent = {0, 0};
  std::vector<std::uint8_t> reply =
      ntpReply(settings_.ntpFirstByte, settings_.stratum, poll, originate, received, sent);
  fitLength(reply, settings_.ntpLength);
  if (verbose_) {
    std::fprintf(stderr, "ntp request #%u from %s (%zu bytes): first byte 0x%02X, %zu bytes back\n",
                 ntpRequests_, from.c_str(), in.bytes.size(), settings_.ntpFirstByte, reply.size());
  }
  schedule(kNtpPort, in.from, std::move(reply));
}

// Junk looks like a reply of the right length, all zeros: a status of 0 and
// an SNTP reply with no time in it. Each leaves from an ephemeral port, bound
// for that one datagram.
void SimServer::sendStrays(std::uint16_t service, const sockaddr_in& to) {
  std::vector<Address> sources;
  if (settings_.strayFromAddress) sources.push_back(*settings_.strayFromAddress);
  if (settings_.strayFromOtherPort) sources.push_back(address_);
  const std::vector<std::uint8_t> junk(service == kStatusPort ? 6 : 48, 0);
  for (const Address& source : sources) {
    std::string why;
    const auto s = bindUdp(source, 0, why);
    if (!s) {
      if (verbose_) std::fprintf(stderr, "stray not sent: %s\n", why.c_str());
      continue;
    }
    if (::sendto(s->fd(), junk.data(), junk.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) == static_cast<ssize_t>(junk.size())) {
      ++straysSent_;
    }
  }
  if (settings_.flood > 0) sendFlood(junk, to);
}

// A flood: settings_.flood junk datagrams from one other port of the server's
// address, as fast as the socket takes them, before the reply. A client that
// does not connect its socket finds its receive buffer full of them.
void SimServer::sendFlood(const std::vector<std::uint8_t>& junk, const sockaddr_in& to) {
  std::string why;
  const auto s = bindUdp(address_, 0, why);
  if (!s) {
    if (verbose_) std::fprintf(stderr, "flood not sent: %s\n", why.c_str());
    return;
  }
  for (std::uint32_t i = 0; i < settings_.flood; ++i) {
    // A connected client makes the system answer with port-unreachable errors,
    // which surface here as ECONNREFUSED: the flood goes on regardless.
    if (::sendto(s->fd(), junk.data(), junk.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) == static_cast<ssize_t>(junk.size())) {
      ++straysSent_;
    }
  }
}

// forge-count forgeries, spread evenly over forge-spread-ms from now (all at
// once without it), queued ahead of the reply so that each leaves before it
// unless the spread outlasts delay-ms.
void SimServer::sendForgeries(std::uint16_t service, const sockaddr_in& to,
                              const std::vector<std::uint8_t>& forgery) {
  const Clock::time_point now = Clock::now();
  const std::uint32_t count = settings_.forgeCount;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto offset = std::chrono::microseconds(std::uint64_t{settings_.forgeSpreadMs} * 1000u *
                                                  i / std::max<std::uint32_t>(count, 1));
    scheduleAt(now + offset, service, to, forgery, true);
  }
}

void SimServer::schedule(std::uint16_t service, const sockaddr_in& to,
                         std::vector<std::uint8_t> bytes) {
  scheduleAt(Clock::now() + std::chrono::milliseconds(settings_.delayMs), service, to,
             std::move(bytes), false);
}

void SimServer::scheduleAt(Clock::time_point due, std::uint16_t service, const sockaddr_in& to,
                           std::vector<std::uint8_t> bytes, bool ownSocket) {
  Pending p{due, service, to, std::move(bytes), ownSocket};
  const auto at =
      std::upper_bound(pending_.begin(), pending_.end(), p.due,
                       [](Clock::time_point due, const Pending& q) { return due < q.due; });
  pending_.insert(at, std::move(p));
  sendDue();
}

// Sends every reply whose time has come, from the source the settings name now.
void SimServer::sendDue() {
  const Clock::time_point now = Clock::now();
  while (!pending_.empty() && pending_.front().due <= now) {
    const Pending p = std::move(pending_.front());
    pending_.pop_front();
    const SenderKey source = sourceFor(p.service);
    int fd = p.service == kStatusPort ? status_.fd() : ntp_.fd();
    if (!p.ownSocket && source != SenderKey{address_, p.service}) {
      const auto it = senders_.find(source);
      if (it == senders_.end()) continue;
      fd = it->second.fd();
    }
    const ssize_t sent = ::sendto(fd, p.bytes.data(), p.bytes.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
    if (p.ownSocket && sent == static_cast<ssize_t>(p.bytes.size())) ++forgedSent_;
    if (sent < 0 && verbose_)
      std::fprintf(stderr, "reply to %s not sent: %s\n", endpointText(p.to).c_str(),
                   std::strerror(errno));
  }
}

int SimServer::pollTimeoutMs() const {
  if (pending_.empty()) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::microseconds>(pending_.front().due - Clock::now())
          .count();
  return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

std::string SimServer::applyWords(const std::vector<std::string>& words) {
  SimSettings next = settings_;
  for (const std::string& w : words) {
    const std::string why = applySetting(next, w);
    if (!why.empty()) return why;
  }
  const std::string why = prepareSenders(next, senders_);
  if (!why.empty()) return why;
  settings_ = next;
  return "";
}

std::string SimServer::handleCommand(const std::string& line, bool& quit) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "stats")
    return "status=" + std::to_string(statusRequests_) + " ntp=" + std::to_string(ntpRequests_) +
           " strays=" + std::to_string(straysSent_) + " forged=" + std::to_string(forgedSent_);
  if (command == "show") return describe(settings_);
  if (command == "quit") {
    quit = true;
    return "ok";
  }
  if (command == "set") {
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return "error set needs name=value words";
    const std::string why = applyWords(words);
    return why.empty() ? "ok" : "error " + why;
  }
  return "error unknown command '" + command + "' (set <name=value...>, show, stats, quit)";
}

bool SimServer::serveControl() {
  const Datagram in = receiveFrom(control_.fd());
  if (!in.ok || !isLoopback(addressOf(in.from))) return false;
  std::string line(in.bytes.begin(), in.bytes.end());
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  bool quit = false;
  const std::string answer = handleCommand(line, quit);
  if (verbose_)
    std::fprintf(stderr, "control from %s: %s -> %s\n", endpointText(in.from).c_str(), line.c_str(),
                 answer.c_str());
  ::sendto(control_.fd(), answer.data(), answer.size(), 0,
           reinterpret_cast<const sockaddr*>(&in.from), sizeof in.from);
  return quit;
}

void SimServer::run(const volatile std::sig_atomic_t& stop) {
  while (!stop) {
    pollfd fds[3] = {{status_.fd(), POLLIN, 0}, {ntp_.fd(), POLLIN, 0}, {control_.fd(), POLLIN, 0}};
    const nfds_t count = control_.fd() >= 0 ? 3 : 2;
    const int n = ::poll(fds, count, pollTimeoutMs());
    if (n < 0 && errno != EINTR) {
      std::fprintf(stderr, "timeserver-sim: poll failed: %s\n", std::strerror(errno));
      return;
    }
    if (n > 0) {
      if (fds[0].revents & POLLIN) serveStatus();
      if (fds[1].revents & POLLIN) serveNtp();
      if (count == 3 && (fds[2].revents & POLLIN) && serveControl()) return;
    }
    sendDue();
  }
}

}  // namespace timeserver_sim
