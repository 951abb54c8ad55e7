// The service's stop ends a reply wait at once instead of after its limit,
// and says so: a wait cut short is not a time-out.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <span>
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

// A sender that keeps sending datagrams the wait refuses, about one per
// millisecond (or as fast as it can), until the object goes.
class Forger {
 public:
  Forger(const Endpoint& to, bool asFastAsItCan) {
    socket_ = UdpSocket::open();
    EXPECT_TRUE(socket_.has_value());
    EXPECT_TRUE(socket_->bind(Endpoint{Ipv4Address{{127, 0, 0, 1}}, 0}));
    at_ = socket_->localEndpoint().value_or(Endpoint{});
    thread_ = std::thread([this, to, asFastAsItCan] {
      const std::array<std::uint8_t, 5> junk{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
      while (!stop_.load()) {
        socket_->sendTo(junk, to);
        if (!asFastAsItCan) std::this_thread::sleep_for(1ms);
      }
    });
  }
  ~Forger() {
    stop_.store(true);
    thread_.join();
  }
  Forger(const Forger&) = delete;
  Forger& operator=(const Forger&) = delete;
  const Endpoint& at() const { return at_; }

 private:
  std::optional<UdpSocket> socket_;
  Endpoint at_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

const DatagramFilter kRefuseAll = [](std::span<const std::uint8_t>, long) { return false; };

UdpSocket waitingSocket() {
  std::optional<UdpSocket> s = UdpSocket::open();
  EXPECT_TRUE(s.has_value());
  EXPECT_TRUE(s->bind(Endpoint{Ipv4Address{{127, 0, 0, 1}}, 0}));
  EXPECT_TRUE(s->setNonBlocking());
  return std::move(*s);
}

// Forgeries arriving all the time keep the wait reading, and the stop still
// ends it at once.
TEST(DatagramWaitCancel, EndsAWaitWhileForgeriesKeepComing) {
  SocketLayer layer;
  ASSERT_TRUE(layer.started());
  UdpSocket s = waitingSocket();
  const Forger forger(s.localEndpoint().value(), false);
  std::array<std::uint8_t, 48> buffer{};
  auto waiting = std::async(std::launch::async, [&] {
    return awaitDatagramFrom(s, forger.at(), buffer, 60s, kRefuseAll);
  });
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  setDatagramWaitsCancelled(true);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  const AwaitResult got = waiting.get();
  setDatagramWaitsCancelled(false);
  EXPECT_EQ(got.wait, WaitResult::Cancelled);
  EXPECT_GT(got.refused, 0u);
}

// A flood of forgeries does not end the wait early, nor lengthen it, and the
// wait reads no more than its share in each 50 ms slice (a sender on loopback
// sends many times that).
TEST(DatagramWaitBound, AFloodOfForgeriesIsReadAtABoundedRateToTheLimit) {
  SocketLayer layer;
  ASSERT_TRUE(layer.started());
  UdpSocket s = waitingSocket();
  const Forger forger(s.localEndpoint().value(), true);
  std::array<std::uint8_t, 48> buffer{};
  const auto limit = 500ms;
  auto waiting = std::async(std::launch::async, [&] {
    return awaitDatagramFrom(s, forger.at(), buffer, limit, kRefuseAll);
  });
  EXPECT_EQ(waiting.wait_for(400ms), std::future_status::timeout);  // it waits on
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  const AwaitResult got = waiting.get();
  EXPECT_EQ(got.wait, WaitResult::TimedOut);
  EXPECT_GT(got.refused, 0u);
  // Slices of 50 ms in 500 ms, one begun again after each pause, and the
  // last look: far below what the forger sent.
  EXPECT_LE(got.refused, kMaxDatagramsPerSlice * (500 / 50 + 2));
}

}  // namespace
}  // namespace orlaven::platform
