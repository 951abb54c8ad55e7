#include "sync/ntp_exchange.h"

#include <chrono>
#include <mutex>

#include "sync/messages.h"
#include "sync/ntp_packet.h"
#include "sync/status_query.h"

namespace orlaven {
namespace {

constexpr std::chrono::microseconds kReplyWait{2000000};

LogMessage pick(ServerRole role, LogMessage primary, LogMessage backup) {
  return role == ServerRole::Primary ? primary : backup;
}

}  // namespace

ExchangeOutcome exchangeWithServer(const platform::Ipv4Address& server, platform::Clock& clock) {
  ExchangeOutcome outcome;
  platform::SocketLayer layer;
  if (!layer.started()) {
    outcome.result = SyncResult::SyncNetworkError;
    return outcome;
  }
  std::optional<platform::UdpSocket> socket = platform::UdpSocket::open();
  if (!socket) {
    outcome.result = SyncResult::SyncNetworkError;
    return outcome;
  }

  const platform::Endpoint destination{server, kNtpPort};
  // Built right before sending, so its transmit timestamp is the time of sending.
  const std::optional<ClockReading> sendTime = readLocalClock(clock);
  if (!sendTime) {
    outcome.result = SyncResult::SyncNoReply;  // nothing was sent
    return outcome;
  }
  const NtpPacket request = buildNtpRequest(*sendTime);
  if (socket->sendTo(request, destination) <= 0) {
    outcome.result = SyncResult::SyncNoReply;
    return outcome;
  }
  if (!socket->setNonBlocking()) {
    // Nothing can be received in this call, and nothing else may be evaluated.
    outcome.result = SyncResult::SyncBadReply;
    return outcome;
  }
  if (socket->waitReadable(kReplyWait) != platform::WaitResult::Readable) {
    outcome.result = SyncResult::SyncNoReply;
    return outcome;
  }

  // A fresh buffer per call: a short reply can never be completed by the bytes
  // of an earlier one. A longer datagram is evaluated on its first 48 bytes.
  NtpPacket reply{};
  const platform::ReceiveResult received = socket->receive(reply);
  if (received.length < 0 || !(received.from == destination)) {
    outcome.result = SyncResult::SyncNoReply;
    return outcome;
  }
  if (received.length < static_cast<long>(kNtpPacketSize) || reply[0] == 0) {
    outcome.result = SyncResult::SyncBadReply;
    return outcome;
  }

  const std::optional<ClockReading> arrival = readLocalClock(clock);
  const std::optional<NtpReplyTimes> times = decodeNtpReply(reply);
  if (!arrival || !times) {
    outcome.result = SyncResult::SyncBadReply;
    return outcome;
  }
  const std::int64_t t4 = microsecondsOf(*arrival);
  const std::int64_t doubled = doubledOffsetMicroseconds(*times, t4);
  const std::optional<std::int32_t> seconds = offsetSecondsFrom(doubled);
  if (!seconds) {
    outcome.result = SyncResult::SyncBadReply;
    return outcome;
  }
  outcome.result = SyncResult::SyncOk;
  outcome.offsetSeconds = *seconds;
  outcome.offsetMicroseconds = doubled / 2;
  outcome.delayMicroseconds = roundTripMicroseconds(*times, t4);
  return outcome;
}

SyncResult syncWithServer(SyncContext& context, ServerRole role, PanelSurface& panel) {
  std::scoped_lock lock(context.syncLock);

  // One read of the address for the gate and the exchange alike.
  platform::Ipv4Address server;
  if (!context.store.serverFor(role, server)) return SyncResult::SyncBadRole;

  if (queryServerStatusAt(context, role, server, panel) != StatusResult::StatusOk) {
    const std::string line = formatMessage(
        pick(role, LogMessage::MsgCheckPrimaryFailed, LogMessage::MsgCheckBackupFailed), context.clock.readLocal());
    context.log.appendLogLine(line);  // log only; the panel does not show it
    return SyncResult::SyncStatusFailed;
  }

  const ExchangeOutcome exchange = exchangeWithServer(server, context.clock);
  if (exchange.result != SyncResult::SyncOk) return exchange.result;

  // newTime = now + offsetSeconds + correctionSeconds, whole seconds, 64-bit
  const std::int64_t now = context.clock.nowSeconds();
  const std::int64_t newTime =
      now + std::int64_t{exchange.offsetSeconds} + std::int64_t{context.store.correctionSeconds()};
  std::optional<platform::CalendarTime> target = context.clock.epochToLocal(newTime);
  if (!target) return SyncResult::SyncBadReply;  // the clock is left alone
  target->millisecond = 0;

  if (!context.clock.setLocal(*target)) {
    const std::string line =
        formatMessage(pick(role, LogMessage::MsgSetClockFailedPrimary, LogMessage::MsgSetClockFailedBackup),
                      context.clock.readLocal(), server, exchange.offsetSeconds);
    context.log.appendLogLine(line);
    panel.publish(PanelLine::Sync, line);
    return SyncResult::SyncClockNotSet;
  }

  const std::string line = formatMessage(pick(role, LogMessage::MsgSyncedPrimary, LogMessage::MsgSyncedBackup),
                                         *target, server, exchange.offsetSeconds);
  context.log.appendLogLine(line);
  panel.publish(PanelLine::Sync, line);
  return SyncResult::SyncOk;
}

}  // namespace orlaven
