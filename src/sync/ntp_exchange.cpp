#include "sync/ntp_exchange.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/thread_priority.h"
#include "sync/clock_step.h"
#include "sync/messages.h"
#include "sync/ntp_packet.h"
#include "sync/ntp_request.h"
#include "sync/second_opinion.h"
#include "sync/server_reply.h"
#include "sync/status_query.h"

namespace orlaven {
namespace {

// The line for a healthy server whose time exchange failed: no reply, or the
// reply refused with its reason. A socket that could not be had says nothing
// about the server and gets no line.
void reportNoTime(SyncContext& context, ServerRole role, const platform::Ipv4Address& server,
                  const ExchangeOutcome& exchange, PanelSurface& panel) {
  std::string line;
  if (exchange.result == SyncResult::SyncNoReply) {
    line = formatMessage(
        byRole(role, LogMessage::MsgNoTimeReplyPrimary, LogMessage::MsgNoTimeReplyBackup),
        context.clock.readLocal(), server);
  } else if (exchange.result == SyncResult::SyncBadReply) {
    line = formatMessageWithText(
        byRole(role, LogMessage::MsgReplyRefusedPrimary, LogMessage::MsgReplyRefusedBackup),
        context.clock.readLocal(), server, refusalTexts(exchange.check).log);
  } else {
    return;
  }
  context.log.appendLogLine(line);
  panel.publish(PanelLine::Sync, line);
}

}  // namespace

ExchangeOutcome exchangeWithServer(const platform::Ipv4Address& server, platform::Clock& clock) {
  ExchangeOutcome outcome;
  // A fresh buffer per call: a short reply can never be completed by the bytes
  // of an earlier one. A longer datagram is evaluated on its first 48 bytes.
  SentRequest sent;
  NtpPacket reply{};
  // T4 is read as each datagram from the server is taken, before it is checked;
  // the one of the datagram accepted is kept.
  std::int64_t t4 = 0;
  ReplyCheck lastRefusal = ReplyCheck::Usable;
  const ServerReply got = askServer(
      platform::Endpoint{server, kNtpPort}, sent.packet, reply,
      [&] { sent = newNtpRequest(clock); },
      [&](std::span<const std::uint8_t> stored, long length) {
        const std::int64_t arrival = microsecondsOf(readUtcClock(clock));
        const std::size_t received = std::min(static_cast<std::size_t>(length), stored.size());
        const ReplyCheck check = checkNtpReply(stored.first(received), sent.packet);
        if (check != ReplyCheck::Usable) {
          lastRefusal = check;  // dropped: the real reply may still come
          return false;
        }
        t4 = arrival;
        return true;
      });
  switch (got.asked) {
    case Asked::NoSocket:
      outcome.result = SyncResult::SyncNetworkError;
      return outcome;
    case Asked::NotWaitable:
      // A socket that cannot wait: nothing can be received in this call, and
      // it says nothing about the server.
      outcome.result = SyncResult::SyncNetworkError;
      return outcome;
    case Asked::Cancelled:
      outcome.result = SyncResult::SyncCancelled;
      return outcome;
    case Asked::Refused:
      // Only datagrams that cannot be the reply came from the server's own
      // address and port for the whole wait: the last one's reason is reported.
      outcome.result = SyncResult::SyncBadReply;
      outcome.check = lastRefusal;
      return outcome;
    case Asked::NotSent:
    case Asked::NoReply:
    case Asked::ReceiveFailed:
      outcome.result = SyncResult::SyncNoReply;
      return outcome;
    case Asked::Replied:
      break;
  }

  std::optional<NtpReplyTimes> times = decodeNtpReply(reply);
  if (!times) {
    outcome.result = SyncResult::SyncBadReply;
    outcome.check = ReplyCheck::OffsetOutOfRange;
    return outcome;
  }
  // The originate on the wire is the random transmit timestamp it had to
  // repeat; T1 is the send time kept here.
  times->originate = static_cast<std::uint64_t>(sent.sentMicroseconds);
  const std::int64_t doubled = doubledOffsetMicroseconds(*times, t4);
  const std::optional<std::int32_t> seconds = offsetSecondsFrom(doubled);
  if (!seconds) {
    outcome.result = SyncResult::SyncBadReply;
    outcome.check = ReplyCheck::OffsetOutOfRange;
    return outcome;
  }
  outcome.result = SyncResult::SyncOk;
  outcome.offsetSeconds = *seconds;
  outcome.offsetMicroseconds = doubled / 2;
  outcome.delayMicroseconds = roundTripMicroseconds(*times, t4);
  return outcome;
}

SyncResult syncWithServer(SyncContext& context, ServerRole role, PanelSurface& panel,
                          CycleOutcome* outcome) {
  std::scoped_lock lock(context.syncLock);

  // One read of the address for the gate and the exchange alike.
  platform::Ipv4Address server;
  if (!context.store.serverFor(role, server)) return SyncResult::SyncBadRole;

  const StatusResult status = queryServerStatusAt(context, role, server, panel);
  if (status == StatusResult::StatusCancelled) return SyncResult::SyncCancelled;
  if (status != StatusResult::StatusOk) {
    const std::string line = formatMessage(
        byRole(role, LogMessage::MsgCheckPrimaryFailed, LogMessage::MsgCheckBackupFailed),
        context.clock.readLocal());
    context.log.appendLogLine(line);  // log only; the panel does not show it
    return SyncResult::SyncStatusFailed;
  }

  // From the request to the set, ahead of busy programs of normal priority.
  const platform::RaisedPriority raised;
  const ExchangeOutcome exchange = exchangeWithServer(server, context.clock);
  if (exchange.result != SyncResult::SyncOk) {
    reportNoTime(context, role, server, exchange, panel);  // none for SyncCancelled
    return exchange.result;
  }
  const SecondOpinion opinion = needsSecondOpinion(exchange)
                                    ? otherServerConfirms(context, role, server, exchange, panel)
                                    : SecondOpinion::Confirms;
  if (opinion == SecondOpinion::Cancelled) return SyncResult::SyncCancelled;
  if (opinion == SecondOpinion::DoesNotConfirm) {
    const std::string line = formatMessage(
        byRole(role, LogMessage::MsgOffsetRefusedPrimary, LogMessage::MsgOffsetRefusedBackup),
        context.clock.readLocal(), server, exchange.offsetSeconds);
    context.log.appendLogLine(line);
    panel.publish(PanelLine::Sync, line);
    return SyncResult::SyncOffsetRefused;
  }

  // The line still reports offsetSeconds, the whole seconds without the correction.
  const std::int32_t correction = context.store.correctionSeconds();  // one read for both
  const std::int64_t now = context.clock.readUtcMicroseconds();
  const std::int64_t newTime = newTimeMilliseconds(now, exchange.offsetMicroseconds, correction);
  // The time shown in the line: the local calendar second just set.
  const std::optional<platform::CalendarTime> shown =
      context.clock.utcToLocal(platform::floorDiv(newTime, 1000));
  if (!shown) {  // the clock is left alone
    ExchangeOutcome beyond = exchange;
    beyond.result = SyncResult::SyncBadReply;
    beyond.check = ReplyCheck::OffsetOutOfRange;
    reportNoTime(context, role, server, beyond, panel);
    return SyncResult::SyncBadReply;
  }

  // A small correction is slewed where the clock's rate can be steered (the
  // clock never goes back); anything else steps, as the first cycle always does.
  Measured measured;
  measured.role = role;
  measured.nowUs = now;
  measured.offsetUs = exchange.offsetMicroseconds;
  measured.delayUs = exchange.delayMicroseconds;
  measured.correctionUs = std::int64_t{correction} * 1000000;
  measured.newTimeMs = newTime;
  const bool slewed = context.rate.slew(measured, context.clock);
  if (!slewed && !context.clock.setUtcMilliseconds(newTime)) {
    const std::string line = formatMessage(
        byRole(role, LogMessage::MsgSetClockFailedPrimary, LogMessage::MsgSetClockFailedBackup),
        context.clock.readLocal(), server, exchange.offsetSeconds);
    context.log.appendLogLine(line);
    panel.publish(PanelLine::Sync, line);
    return SyncResult::SyncClockNotSet;
  }

  if (!slewed) context.rate.clockSet(measured, context.clock);
  if (context.rate.refusalToReport(context.clock))
    context.log.appendLogLine(formatMessage(LogMessage::MsgRateRefused, context.clock.readLocal()));

  const std::string line =
      formatMessage(byRole(role, LogMessage::MsgSyncedPrimary, LogMessage::MsgSyncedBackup), *shown,
                    server, exchange.offsetSeconds);
  context.log.appendLogLine(line);
  panel.publish(PanelLine::Sync, line);
  if (outcome != nullptr) *outcome = CycleOutcome{true, role, exchange.offsetSeconds, *shown};
  return SyncResult::SyncOk;
}

}  // namespace orlaven
