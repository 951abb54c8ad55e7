// The wait for a reply from one sender, common to the status query and the
// SNTP exchange; built on the socket operations only, so both systems share it.
#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/udp.h"

namespace orlaven::platform {

namespace {

std::atomic<bool> waitsCancelled{false};

// A wait looks at the cancel flag at least this often (ms): a service's stop
// then ends a 2 s reply wait within this, not after it.
constexpr std::chrono::microseconds kCancelSlice{50000};

}  // namespace

void setDatagramWaitsCancelled(bool cancelled) {
  waitsCancelled.store(cancelled);
}

AwaitResult awaitDatagramFrom(UdpSocket& socket, const Endpoint& sender,
                              std::span<std::uint8_t> buffer, std::chrono::microseconds limit,
                              const DatagramFilter& accept) {
  using Steady = std::chrono::steady_clock;
  const Steady::time_point deadline = Steady::now() + limit;
  AwaitResult result;
  // The datagrams read since the current slice began.
  Steady::time_point sliceStart = Steady::now();
  unsigned readInSlice = 0;
  for (;;) {
    // What remains of the limit; once it is spent, one last look without waiting.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Steady::now());
    if (left.count() < 0) left = std::chrono::microseconds{0};
    // Cut short only while some of the limit was left: a wait whose limit had
    // run out anyway is a time-out.
    const bool cancelled = left.count() > 0 && waitsCancelled.load();
    if (cancelled) left = std::chrono::microseconds{0};
    if (Steady::now() - sliceStart >= kCancelSlice) {
      sliceStart = Steady::now();
      readInSlice = 0;
    }
    if (readInSlice >= kMaxDatagramsPerSlice && left.count() > 0) {
      // This slice's share is read: nothing more until the next one (or the
      // limit's end), so a flood costs a bounded share of the processor.
      std::this_thread::sleep_until(std::min(sliceStart + kCancelSlice, deadline));
      continue;
    }
    result.wait = socket.waitReadable(std::min(left, kCancelSlice));
    if (result.wait == WaitResult::TimedOut && left > kCancelSlice) continue;  // one slice spent
    if (result.wait != WaitResult::Readable) {
      if (result.wait == WaitResult::TimedOut && cancelled) result.wait = WaitResult::Cancelled;
      result.received = ReceiveResult{};  // nothing accepted from the sender, whatever came
      return result;
    }
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    result.received = socket.receive(buffer);
    ++readInSlice;
    if (result.received.length < 0) return result;
    if (result.received.from == sender) {
      const std::size_t stored =
          std::min(static_cast<std::size_t>(result.received.length), buffer.size());
      if (!accept ||
          accept(std::span<const std::uint8_t>(buffer.first(stored)), result.received.length)) {
        return result;
      }
      ++result.refused;
    }
    // A stray or a refused datagram: dropped, and the wait goes on for what
    // remains of its limit.
    if (left.count() == 0) {
      result.wait = cancelled ? WaitResult::Cancelled : WaitResult::TimedOut;
      result.received = ReceiveResult{};
      return result;
    }
  }
}

}  // namespace orlaven::platform
