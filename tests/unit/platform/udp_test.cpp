// UDP over loopback: waits with a time limit, whole datagram lengths and the
// sender's endpoint. Every socket is bound to a port the system picks, so these
// tests never meet another test's traffic. They use 127.0.0.1: Wine binds any
// other loopback address as "any address on the loopback device", and what such
// a socket sends then comes from 127.0.0.1.
#include "platform/udp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <vector>

namespace orlaven::platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const Ipv4Address kLoopback{{127, 0, 0, 1}};

// A socket bound to the loopback address and an ephemeral port.
UdpSocket boundSocket(Endpoint& where) {
  std::optional<UdpSocket> s = UdpSocket::open();
  EXPECT_TRUE(s.has_value());
  EXPECT_TRUE(s->bind(Endpoint{kLoopback, 0}));
  where = s->localEndpoint().value_or(Endpoint{});
  EXPECT_EQ(where.address, kLoopback);
  EXPECT_NE(where.port, 0);
  EXPECT_TRUE(s->setNonBlocking());
  return std::move(*s);
}

class PlatformUdp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(layer_.started()); }
  SocketLayer layer_;
};

TEST_F(PlatformUdp, WaitOnASilentPortTimesOutWithinItsLimit) {
  Endpoint where;
  UdpSocket s = boundSocket(where);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.waitReadable(300ms), WaitResult::TimedOut);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 2000ms);
}

TEST_F(PlatformUdp, DatagramArrivesWithItsSendersEndpoint) {
  Endpoint serverAt;
  UdpSocket server = boundSocket(serverAt);
  std::optional<UdpSocket> client = UdpSocket::open();  // unbound, as the core's sockets are
  ASSERT_TRUE(client.has_value());

  const Bytes request(6, 0);
  ASSERT_EQ(client->sendTo(request, serverAt), 6);
  ASSERT_EQ(server.waitReadable(2s), WaitResult::Readable);
  std::uint8_t got[6] = {9, 9, 9, 9, 9, 9};
  const ReceiveResult in = server.receive(got);
  ASSERT_EQ(in.length, 6);
  EXPECT_EQ(Bytes(got, got + 6), request);
  ASSERT_NE(in.from.port, 0);

  // The reply reaches the client, which sees the server's address and port.
  const Bytes reply = {0, 0, 0, 0, 1, 8};
  ASSERT_EQ(server.sendTo(reply, in.from), 6);
  ASSERT_TRUE(client->setNonBlocking());
  ASSERT_EQ(client->waitReadable(2s), WaitResult::Readable);
  std::uint8_t back[6] = {};
  const ReceiveResult out = client->receive(back);
  ASSERT_EQ(out.length, 6);
  EXPECT_EQ(out.from, serverAt);
  EXPECT_EQ(Bytes(back, back + 6), reply);
}

TEST_F(PlatformUdp, ReceiveReportsTheWholeLengthOfEveryDatagram) {
  Endpoint aAt, bAt;
  UdpSocket a = boundSocket(aAt);
  UdpSocket b = boundSocket(bAt);

  Bytes seven = {1, 2, 3, 4, 5, 6, 7};
  Bytes hundred(100, 0xAB);
  ASSERT_EQ(a.sendTo(seven, bAt), 7);
  ASSERT_EQ(a.sendTo(hundred, bAt), 100);
  ASSERT_EQ(a.sendTo({}, bAt), 0);
  ASSERT_EQ(a.sendTo(Bytes{1, 2, 3, 4, 5}, bAt), 5);

  // Longer than the buffer: the whole length, and only the buffer's bytes stored.
  std::uint8_t six[6] = {};
  ASSERT_EQ(b.waitReadable(2s), WaitResult::Readable);
  ReceiveResult r = b.receive(six);
  EXPECT_EQ(r.length, 7);
  EXPECT_EQ(Bytes(six, six + 6), Bytes(seven.begin(), seven.begin() + 6));
  EXPECT_EQ(r.from, aAt);

  std::uint8_t reply[48] = {};
  ASSERT_EQ(b.waitReadable(2s), WaitResult::Readable);
  EXPECT_EQ(b.receive(reply).length, 100);

  // An empty datagram is a datagram of length 0, not a failure.
  ASSERT_EQ(b.waitReadable(2s), WaitResult::Readable);
  r = b.receive(reply);
  EXPECT_EQ(r.length, 0);
  EXPECT_EQ(r.from, aAt);

  // Shorter than the buffer: its own length; the long one before left nothing behind.
  ASSERT_EQ(b.waitReadable(2s), WaitResult::Readable);
  EXPECT_EQ(b.receive(six).length, 5);

  // Nothing left: a non-blocking receive fails instead of waiting.
  EXPECT_EQ(b.receive(six).length, -1);
}

TEST_F(PlatformUdp, SendingToAPortWithoutListenerLeavesTheWaitSilent) {
  // A port that was just in use and is now closed answers with an ICMP error;
  // that must not show up as a readable socket or a failed wait.
  Endpoint goneAt;
  { UdpSocket gone = boundSocket(goneAt); }
  Endpoint clientAt;
  UdpSocket client = boundSocket(clientAt);
  ASSERT_EQ(client.sendTo(Bytes(6, 0), goneAt), 6);
  EXPECT_EQ(client.waitReadable(300ms), WaitResult::TimedOut);
}

// Junk from another port reaches the client first; the wait goes on and takes
// the awaited sender's datagram.
TEST_F(PlatformUdp, AwaitingOneSenderDropsDatagramsFromOtherPorts) {
  Endpoint clientAt, serverAt, strayAt;
  UdpSocket client = boundSocket(clientAt);
  UdpSocket server = boundSocket(serverAt);
  UdpSocket stray = boundSocket(strayAt);
  const Bytes junk{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  const Bytes real{1, 2, 3};
  ASSERT_EQ(stray.sendTo(junk, clientAt), 6);
  ASSERT_EQ(stray.sendTo(junk, clientAt), 6);
  ASSERT_EQ(server.sendTo(real, clientAt), 3);

  std::array<std::uint8_t, 6> buffer{};
  const AwaitResult got = awaitDatagramFrom(client, serverAt, buffer, 2000ms);
  EXPECT_EQ(got.wait, WaitResult::Readable);
  EXPECT_EQ(got.received.length, 3);
  EXPECT_EQ(got.received.from, serverAt);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), real);
}

TEST_F(PlatformUdp, StraysAloneLeaveTheAwaitToRunOut) {
  Endpoint clientAt, serverAt, strayAt;
  UdpSocket client = boundSocket(clientAt);
  UdpSocket server = boundSocket(serverAt);
  UdpSocket stray = boundSocket(strayAt);
  ASSERT_EQ(stray.sendTo(Bytes{0xEE}, clientAt), 1);

  std::array<std::uint8_t, 6> buffer{};
  const AwaitResult got = awaitDatagramFrom(client, serverAt, buffer, 300ms);
  EXPECT_EQ(got.wait, WaitResult::TimedOut);
  EXPECT_EQ(got.received.length, -1);
}

// Datagrams from the awaited sender that the filter refuses are dropped like
// strays; the first it takes ends the wait, alone in the buffer (nothing of a
// longer refused one stays behind it).
TEST_F(PlatformUdp, TheFilterDropsRefusedDatagramsOfTheSenderAndTakesTheFirstAccepted) {
  Endpoint clientAt, serverAt;
  UdpSocket client = boundSocket(clientAt);
  UdpSocket server = boundSocket(serverAt);
  ASSERT_EQ(server.sendTo(Bytes{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, clientAt), 6);
  ASSERT_EQ(server.sendTo(Bytes{0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, clientAt), 5);
  ASSERT_EQ(server.sendTo(Bytes{1, 2, 3}, clientAt), 3);
  ASSERT_EQ(server.sendTo(Bytes{4, 5, 6}, clientAt), 3);

  std::vector<long> seen;
  const DatagramFilter acceptStartingWith1 = [&](std::span<const std::uint8_t> stored,
                                                 long length) {
    seen.push_back(length);
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(std::min(length, 6L)));
    return !stored.empty() && stored[0] == 1;
  };
  std::array<std::uint8_t, 6> buffer{};
  const AwaitResult got = awaitDatagramFrom(client, serverAt, buffer, 2000ms, acceptStartingWith1);
  EXPECT_EQ(got.wait, WaitResult::Readable);
  EXPECT_EQ(got.received.length, 3);
  EXPECT_EQ(got.refused, 2u);
  EXPECT_EQ(seen, (std::vector<long>{6, 5, 3}));  // the fourth is left unread
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), (Bytes{1, 2, 3, 0, 0, 0}));
}

TEST_F(PlatformUdp, RefusedDatagramsAloneLeaveTheAwaitToRunOut) {
  Endpoint clientAt, serverAt;
  UdpSocket client = boundSocket(clientAt);
  UdpSocket server = boundSocket(serverAt);
  ASSERT_EQ(server.sendTo(Bytes{0xEE}, clientAt), 1);
  ASSERT_EQ(server.sendTo(Bytes{0xEE}, clientAt), 1);

  std::array<std::uint8_t, 6> buffer{};
  const AwaitResult got = awaitDatagramFrom(
      client, serverAt, buffer, 300ms, [](std::span<const std::uint8_t>, long) { return false; });
  EXPECT_EQ(got.wait, WaitResult::TimedOut);
  EXPECT_EQ(got.received.length, -1);
  EXPECT_EQ(got.refused, 2u);
}

TEST_F(PlatformUdp, BindingTheSameEndpointTwiceFails) {
  Endpoint at;
  UdpSocket first = boundSocket(at);
  std::optional<UdpSocket> second = UdpSocket::open();
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->bind(at));
}

}  // namespace
}  // namespace orlaven::platform
