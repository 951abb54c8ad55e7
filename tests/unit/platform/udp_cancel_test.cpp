// The service's stop ends a reply wait at once instead of after its limit,
// and says so: a wait cut short is not a time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/udp.h"

namespace orlaven::platform {
namespace {

using namespace std::chrono_literals;

TEST(DatagramWaitCancel, EndsAWaitLongBeforeItsLimit) {
  SocketLayer layer;
  ASSERT_TRUE(layer.started());
  std::optional<UdpSocket> s = UdpSocket::open();
  ASSERT_TRUE(s.has_value());
  ASSERT_TRUE(s->bind(Endpoint{Ipv4Address{{127, 0, 0, 1}}, 0}));
  ASSERT_TRUE(s->setNonBlocking());
  const Endpoint nobody{Ipv4Address{{127, 0, 0, 1}}, 9};
  std::array<std::uint8_t, 64> buffer{};

  // A wait of a minute, cancelled while it runs: it must end, cut short,
  // within seconds, not after the minute.
  auto waiting =
      std::async(std::launch::async, [&] { return awaitDatagramFrom(*s, nobody, buffer, 60s); });
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);  // it really waits
  setDatagramWaitsCancelled(true);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get().wait, WaitResult::Cancelled);
  // A wait that starts while cancelled does not wait at all; one without any
  // time left has run out by itself.
  EXPECT_EQ(awaitDatagramFrom(*s, nobody, buffer, 60s).wait, WaitResult::Cancelled);
  EXPECT_EQ(awaitDatagramFrom(*s, nobody, buffer, 0us).wait, WaitResult::TimedOut);

  // A datagram from the sender that is already there is taken, cancelled or not.
  std::optional<UdpSocket> sender = UdpSocket::open();
  ASSERT_TRUE(sender.has_value());
  ASSERT_TRUE(sender->bind(Endpoint{Ipv4Address{{127, 0, 0, 1}}, 0}));
  const Endpoint at = s->localEndpoint().value();
  const std::array<std::uint8_t, 3> bytes{1, 2, 3};
  ASSERT_EQ(sender->sendTo(bytes, at), 3);
  ASSERT_TRUE(sender->localEndpoint().has_value());
  ASSERT_EQ(s->waitReadable(5s), WaitResult::Readable);  // arrived, not yet taken
  const AwaitResult got = awaitDatagramFrom(*s, *sender->localEndpoint(), buffer, 5s);
  EXPECT_EQ(got.wait, WaitResult::Readable);
  EXPECT_EQ(got.received.length, 3);
  setDatagramWaitsCancelled(false);

  // Cleared, a silent sender's wait runs to its limit and times out.
  EXPECT_EQ(awaitDatagramFrom(*s, nobody, buffer, 200ms).wait, WaitResult::TimedOut);
}

}  // namespace
}  // namespace orlaven::platform
