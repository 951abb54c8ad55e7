// The SNTP exchange and the status query against a loopback peer that answers
// each request with the fuzzer's datagrams and then a genuine reply, all from
// the server's own address and port, through their public calls only.
//
// Input byte 0 chooses:  bit 0  the status query (set) or the exchange (clear)
//                        bit 1  the peer copies the request's transmit
//                               timestamp into each datagram's originate
//                               field (bytes 24-31), as a real server does
// The remaining bytes are up to 8 datagrams, each a length byte and that many
// bytes (the last one cut to what is left).
//
// A datagram the reply's checks refuse must be dropped, so the genuine reply
// behind it is taken: the server 1000 s ahead, or a status of 1 with 5
// satellites. Without bit 1 no datagram can carry our random transmit
// timestamp, so the genuine reply is always the one taken.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "loopback_peer.h"
#include "platform/clock.h"
#include "sync/ntp_exchange.h"
#include "sync/status_query.h"

namespace {

using namespace orlaven;
using Datagram = std::vector<std::uint8_t>;

class CountingLog : public LogSink {
 public:
  bool appendLogLine(std::string_view) override {
    ++lines;
    return true;
  }
  int lines = 0;
};

class CountingPanel : public PanelSurface {
 public:
  void publish(PanelLine, const std::string& text) override {
    ++published;
    FUZZ_CHECK(text.size() <= 256);
  }
  void publishAndRefresh(PanelLine line, const std::string& text) override { publish(line, text); }
  std::string text(PanelLine) const override { return {}; }
  void setSyncButtonsEnabled(bool) override {}
  int published = 0;
};

constexpr std::size_t kMaxDatagrams = 8;
constexpr std::int64_t kGenuineLeadSeconds = 1000;

std::vector<Datagram> datagramsOf(const std::uint8_t* data, std::size_t size) {
  std::vector<Datagram> out;
  std::size_t at = 0;
  while (at < size && out.size() < kMaxDatagrams) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    out.emplace_back(data + at + 1, data + at + 1 + length);
    at += 1 + length;
  }
  return out;
}

void echoOriginate(const Datagram& request, Datagram& reply) {
  if (request.size() >= 48 && reply.size() >= 32) {
    std::copy(request.begin() + 40, request.begin() + 48, reply.begin() + 24);
  }
}

void putTimestamp(Datagram& reply, std::size_t at, std::int64_t utcMicroseconds) {
  const std::int64_t seconds = platform::floorDiv(utcMicroseconds, 1000000);
  const std::uint32_t ntpSeconds = static_cast<std::uint32_t>(seconds) + kNtpEpochDelta;
  const std::uint32_t fraction =
      fractionFromMicroseconds(static_cast<std::uint32_t>(utcMicroseconds - seconds * 1000000));
  for (int i = 0; i < 4; ++i) {
    reply[at + i] = static_cast<std::uint8_t>(ntpSeconds >> (24 - 8 * i));
    reply[at + 4 + i] = static_cast<std::uint8_t>(fraction >> (24 - 8 * i));
  }
}

// The server's real answer: 1000 s ahead of this machine's clock.
Datagram genuineNtpReply(const Datagram& request) {
  Datagram reply(48, 0);
  reply[0] = 0x1C;  // leap 0, version 3, server
  reply[1] = 1;     // stratum
  echoOriginate(request, reply);
  const std::int64_t ahead =
      platform::systemClock().readUtcMicroseconds() + kGenuineLeadSeconds * 1000000;
  putTimestamp(reply, 32, ahead);
  putTimestamp(reply, 40, ahead);
  return reply;
}

// The rules a reply must meet, written out once more, independently.
bool passesForReply(const Datagram& d, const Datagram& request) {
  if (d.size() < 48 || request.size() < 48) return false;
  const bool leapOk = (d[0] >> 6) != 3;
  const bool serverMode = (d[0] & 7) == 4;
  const bool stratumOk = d[1] >= 1 && d[1] <= 15;
  const bool transmit = std::any_of(d.begin() + 40, d.begin() + 48, [](auto b) { return b != 0; });
  const bool ours = std::equal(d.begin() + 24, d.begin() + 32, request.begin() + 40);
  return leapOk && serverMode && stratumOk && transmit && ours;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::LoopbackPeer ntpPeer(kNtpPort);
  static fuzz::LoopbackPeer statusPeer(kStatusPort);
  // Requests each peer has answered whole: one per run of its service.
  static unsigned ntpAnswered = 0;
  static unsigned statusAnswered = 0;
  if (size < 1 || size > 1024) return 0;
  const bool status = (data[0] & 1) != 0;
  const bool echo = (data[0] & 2) != 0;
  const std::vector<Datagram> forged = datagramsOf(data + 1, size - 1);

  if (!status) {
    // Set on the peer's thread while it answers, read here once the exchange is over.
    const auto passed = std::make_shared<std::atomic<bool>>(false);
    ntpPeer.answerWith([forged, echo, passed](const Datagram& request) {
      std::vector<Datagram> out = forged;
      for (Datagram& d : out) {
        if (echo) echoOriginate(request, d);
        if (passesForReply(d, request)) passed->store(true);
      }
      out.push_back(genuineNtpReply(request));
      return out;
    });
    const ExchangeOutcome outcome = exchangeWithServer(ntpPeer.address(), platform::systemClock());
    ntpAnswered = ntpPeer.awaitAnswered(ntpAnswered + 1);
    const bool anyPasses = passed->load();
    const int result = static_cast<int>(outcome.result);
    FUZZ_CHECK(result >= 0 && result <= 8);
    // The genuine reply always comes: never silence, never a refusal's end,
    // unless a datagram ahead of it passed for the reply.
    FUZZ_CHECK(anyPasses || outcome.result == SyncResult::SyncOk);
    if (!echo) FUZZ_CHECK(!anyPasses);
    if (outcome.result == SyncResult::SyncOk) {
      // Whole seconds are the microseconds truncated toward zero.
      FUZZ_CHECK(outcome.offsetSeconds == outcome.offsetMicroseconds / 1000000);
      if (!anyPasses) {
        // The genuine reply, measured from the T1 kept locally.
        FUZZ_CHECK(outcome.offsetSeconds == kGenuineLeadSeconds - 1 ||
                   outcome.offsetSeconds == kGenuineLeadSeconds);
        FUZZ_CHECK(outcome.delayMicroseconds >= 0 && outcome.delayMicroseconds < 2000000);
      }
    }
    return 0;
  }

  const Datagram genuineStatus{0, 0, 0, 0, 1, 5};
  statusPeer.answerWith([forged, genuineStatus](const Datagram&) {
    std::vector<Datagram> out = forged;
    out.push_back(genuineStatus);
    return out;
  });
  SettingsStore store;
  CountingLog log;
  CountingPanel panel;
  SyncContext context(store, platform::systemClock(), log);
  ServerStatus measured;
  const StatusResult result =
      queryServerStatusAt(context, ServerRole::Primary, statusPeer.address(), panel, &measured);
  statusAnswered = statusPeer.awaitAnswered(statusAnswered + 1);
  // The first datagram of exactly 6 bytes is the reply; the others are dropped.
  const auto first =
      std::find_if(forged.begin(), forged.end(), [](const Datagram& d) { return d.size() == 6; });
  const Datagram& taken = first != forged.end() ? *first : genuineStatus;
  const bool healthy = taken[4] == 1 && taken[5] >= 1;
  FUZZ_CHECK((result == StatusResult::StatusOk) == healthy);
  if (healthy) FUZZ_CHECK(measured.satellites == std::optional<unsigned>(taken[5]));
  FUZZ_CHECK(result != StatusResult::StatusShortReply);
  // A verdict is logged and shown once.
  FUZZ_CHECK(log.lines == 1);
  FUZZ_CHECK(panel.published == 1);
  return 0;
}
