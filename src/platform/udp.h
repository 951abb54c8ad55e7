// IPv4 UDP sockets, the only network access the core has.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace orlaven::platform {

// An IPv4 address as four octets, first (leftmost in dotted form) first.
struct Ipv4Address {
  std::array<std::uint8_t, 4> octets{};
  friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

struct Endpoint {
  Ipv4Address address;
  std::uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Starts the socket layer for the life of the object (WSAStartup on Windows,
// nothing elsewhere). Every successful start is released exactly once.
class SocketLayer {
 public:
  SocketLayer();
  ~SocketLayer();
  SocketLayer(const SocketLayer&) = delete;
  SocketLayer& operator=(const SocketLayer&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

// Cancelled: the wait was cut short by setDatagramWaitsCancelled before its
// limit ran out (only awaitDatagramFrom reports it; waitReadable never does).
enum class WaitResult { Readable, TimedOut, Error, Cancelled };

struct ReceiveResult {
  // Whole length of the datagram in bytes, which may exceed the buffer (then only
  // the buffer's size was stored); -1 when the receive failed.
  long length = -1;
  Endpoint from;
};

// One IPv4 datagram socket; closed when the object goes. Move-only.
class UdpSocket {
 public:
  // A new socket, or nothing when the platform could not create one.
  static std::optional<UdpSocket> open();

  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  // Binds the socket to a local address and port (port 0: one the system picks).
  bool bind(const Endpoint& local);

  // The address and port the socket is bound to, once it is bound or has sent.
  std::optional<Endpoint> localEndpoint() const;

  // Bytes handed to the network, or -1 on failure.
  long sendTo(std::span<const std::uint8_t> bytes, const Endpoint& to);

  // Connects the socket to `peer`: from then on the system delivers only
  // datagrams from that address and port to it, and drops all others before
  // they take room in its receive buffer, so a flood from anyone else cannot
  // crowd out the peer's reply. The sender is still checked on every receive.
  bool connect(const Endpoint& peer);

  // Bytes handed to the network for the connected peer, or -1 on failure.
  long send(std::span<const std::uint8_t> bytes);

  bool setNonBlocking();

  // Waits until a datagram can be read, for at most `limit`.
  WaitResult waitReadable(std::chrono::microseconds limit);

  // Receives one datagram into `buffer`, with its sender.
  ReceiveResult receive(std::span<std::uint8_t> buffer);

 private:
  // No socket: what a moved-from or closed object holds (-1 is neither a
  // valid descriptor nor a valid SOCKET, whose INVALID_SOCKET is ~0).
  static constexpr std::intptr_t kNoHandle = -1;
  explicit UdpSocket(std::intptr_t handle) : handle_(handle) {}
  // Closes the handle unless it is kNoHandle, and leaves kNoHandle (the driver's).
  void close();
  std::intptr_t handle_ = kNoHandle;
};

// What awaitDatagramFrom saw: Readable with the datagram from the sender that
// was accepted (or with length -1 when a receive failed), or TimedOut / Error
// / Cancelled.
struct AwaitResult {
  WaitResult wait = WaitResult::TimedOut;
  ReceiveResult received;
  // Datagrams from the sender that `accept` refused in this wait (forgeries,
  // junk, short or stale replies), whatever the result.
  unsigned refused = 0;
};

// Decides whether a datagram from the sender is the reply: `stored` holds the
// bytes that fit the buffer, `length` the datagram's whole length.
using DatagramFilter = std::function<bool(std::span<const std::uint8_t> stored, long length)>;

// The most datagrams a wait reads, from anyone, in each 50 ms of it (the
// slice in which it also looks at the cancel flag). Under a flood it pauses
// to the next slice, so its processor time stays bounded (at most 81920
// datagrams in a 2 s wait; a sustained flood of 50000 a second cost the
// whole check about 0.3 s of processor time), and it still reads on to its
// limit, taking a genuine reply that comes after the flood (the system keeps
// what arrives during a pause as far as the socket's receive buffer holds).
// Bursts of up to 2000 forgeries just ahead of the reply were survived on
// loopback.
inline constexpr unsigned kMaxDatagramsPerSlice = 2048;

// Waits for at most `limit` in all for one datagram from `sender` that
// `accept` takes (every one, without it) on a socket already switched to
// non-blocking mode, and receives it into `buffer` (cleared before each
// receive, so no byte of an earlier datagram stays behind a shorter one).
// Datagrams from any other address or port, and those from the sender that
// `accept` refuses, are read and dropped, and the wait goes on for what
// remains of `limit`: neither a stray nor a forgery can end it, nor lengthen
// it (it reads at most kMaxDatagramsPerSlice in each 50 ms). Unless the
// result is Readable, `buffer` may hold a dropped datagram's bytes and means
// nothing.
AwaitResult awaitDatagramFrom(UdpSocket& socket, const Endpoint& sender,
                              std::span<std::uint8_t> buffer, std::chrono::microseconds limit,
                              const DatagramFilter& accept = {});

// While set, every running and later awaitDatagramFrom of this process ends
// within 50 ms with Cancelled (unless a datagram from its sender that it
// accepts is already there, or its limit had already run out), forgeries
// still arriving or not: the engine's stop sets it, so a cycle in a 2 s reply
// wait ends at once, and the callers, told that they learnt nothing about the
// server, end without reporting it as failed; it clears it once its worker
// and query have ended.
void setDatagramWaitsCancelled(bool cancelled);

}  // namespace orlaven::platform
