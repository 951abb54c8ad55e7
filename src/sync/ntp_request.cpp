#include "sync/ntp_request.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <random>

namespace orlaven {
namespace {

// splitmix64's finaliser: spreads every input bit over the whole word.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Only when the system's random source fails (std::random_device throws):
// the steady clock's ticks and a per-process count, mixed. Unpredictable to
// the extent the ticks are; still never the same twice.
std::uint64_t fallbackBits() {
  static std::atomic<std::uint64_t> count{0};
  const auto ticks =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return mix(ticks ^ mix(count.fetch_add(1) + 0x9E3779B97F4A7C15u));
}

std::uint64_t systemRandomBits() {
  try {
    // A fresh device per draw: no generator state to guard between threads,
    // and nothing to seed (its values come from the system each time).
    std::random_device device;
    const std::uint64_t high = device();
    const std::uint64_t low = device();
    return (high << 32) ^ low;
  } catch (const std::exception&) {
    return fallbackBits();
  }
}

}  // namespace

std::uint64_t randomTransmitTimestamp() {
  for (;;) {
    const std::uint64_t bits = systemRandomBits();
    if (bits != 0) return bits;
  }
}

SentRequest newNtpRequest(platform::Clock& clock) {
  SentRequest sent;
  sent.packet = buildNtpRequest(randomTransmitTimestamp());
  sent.sentMicroseconds = microsecondsOf(readUtcClock(clock));
  return sent;
}

}  // namespace orlaven
