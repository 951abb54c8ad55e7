// The SNTP exchange and the status query against a loopback peer that answers
// with the fuzzer's bytes, through their public calls only.
//
// Input byte 0 chooses:  bit 0  the status query (set) or the exchange (clear)
//                        bit 1  the peer copies the request's transmit
//                               timestamp into the reply's originate field
//                               (bytes 24-31), as a real server does
// The remaining bytes are the reply datagram, whatever its length.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "loopback_peer.h"
#include "platform/clock.h"
#include "sync/ntp_exchange.h"
#include "sync/status_query.h"

namespace {

using namespace orlaven;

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

std::vector<std::uint8_t> replyFor(const std::vector<std::uint8_t>& request,
                                   std::vector<std::uint8_t> reply, bool echoOriginate) {
  if (echoOriginate && request.size() >= 48 && reply.size() >= 32) {
    std::copy(request.begin() + 40, request.begin() + 48, reply.begin() + 24);
  }
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::LoopbackPeer ntpPeer(kNtpPort);
  static fuzz::LoopbackPeer statusPeer(kStatusPort);
  if (size < 1 || size > 1024) return 0;
  const bool status = (data[0] & 1) != 0;
  const bool echo = (data[0] & 2) != 0;
  const std::vector<std::uint8_t> reply(data + 1, data + size);

  if (!status) {
    ntpPeer.answerWith(
        [&](const std::vector<std::uint8_t>& request) { return replyFor(request, reply, echo); });
    const ExchangeOutcome outcome = exchangeWithServer(ntpPeer.address(), platform::systemClock());
    const int result = static_cast<int>(outcome.result);
    FUZZ_CHECK(result >= 0 && result <= 6);
    if (outcome.result == SyncResult::SyncOk) {
      FUZZ_CHECK(reply.size() >= 48);
      // Whole seconds are the microseconds truncated toward zero.
      FUZZ_CHECK(outcome.offsetSeconds == outcome.offsetMicroseconds / 1000000);
    }
    return 0;
  }

  statusPeer.answerWith([&](const std::vector<std::uint8_t>&) { return reply; });
  SettingsStore store;
  CountingLog log;
  CountingPanel panel;
  SyncContext context(store, platform::systemClock(), log);
  const StatusResult result =
      queryServerStatusAt(context, ServerRole::Primary, statusPeer.address(), panel);
  const bool sixBytes = reply.size() == 6;
  const bool healthy = sixBytes && reply[4] == 1 && reply[5] >= 1;
  FUZZ_CHECK((result == StatusResult::StatusOk) == healthy);
  if (!sixBytes) FUZZ_CHECK(result == StatusResult::StatusShortReply);
  // A verdict is logged and shown once; any other result leaves both alone.
  const bool verdict = result == StatusResult::StatusOk || result == StatusResult::StatusInvalid ||
                       result == StatusResult::StatusNoSatellites;
  FUZZ_CHECK(log.lines == (verdict ? 1 : 0));
  FUZZ_CHECK(panel.published == log.lines);
  return 0;
}
