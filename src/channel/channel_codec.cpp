// Frames on the channel, all integers little-endian, one field a row (offset
// in the body, size, field):
//
//   frame
//     0   2  length     u16: the body's bytes, 1 to kMaxBodyBytes (1024)
//     2   n  body       body[0] is the kind of message
//
//   snapshot (service -> panel), kind 0x01
//     0   1  kind       0x01
//     1   1  flags      bit 0  sync buttons enabled
//                       bit 1  outcome present
//                       bit 2  the Windows Time service is set to synchronise
//                       bit 3  the Windows Time service could not be asked (a
//                              panel of an earlier version refuses the
//                              snapshot: it is set only while that is so)
//                       bits 4-7 zero
//     2   2  statusLen  u16, at most 256
//     4   s  status     statusLen bytes of GBK (label 1023)
//   4+s   2  syncLen    u16, at most 256
//   6+s   y  sync       syncLen bytes of GBK (label 1004)
//   6+s+y 16 outcome    only with flag bit 1: the last cycle, below
//
//   outcome, 16 bytes (local calendar time)
//     0   1  synced         0 or 1
//     1   1  role           1 primary, 2 backup
//     2   4  offsetSeconds  i32
//     6   2  year           u16
//     8   1  month          1-12
//     9   1  day            1-31
//    10   1  hour
//    11   1  minute
//    12   1  second
//    13   2  millisecond    u16
//    15   1  dayOfWeek      0 = Sunday
//
//   request (panel -> service): one byte, its kind
//     0   1  kind       0x10 sync now, 0x11 query, 0x12 reload settings
//
//   acknowledgement (service -> the client that sent the request), kind 0x02;
//   sent for a reload only, so a client that never asks one never gets it
//     0   1  kind       0x02
//     1   1  request    the kind acknowledged (0x10, 0x11 or 0x12)
//     2   1  result     0 taken, 1 refused (not from SYSTEM or an administrator)
#include "channel/channel_codec.h"

#include <string_view>

#include "util/byte_io.h"

namespace orlaven::channel {

namespace {

constexpr std::uint8_t kSnapshotKind = 0x01;
constexpr std::uint8_t kAcknowledgementKind = 0x02;
constexpr std::uint8_t kFlagButtons = 0x01;
constexpr std::uint8_t kFlagOutcome = 0x02;
constexpr std::uint8_t kFlagOtherTimeService = 0x04;
constexpr std::uint8_t kFlagOtherTimeServiceUnknown = 0x08;
constexpr std::uint8_t kKnownFlags =
    kFlagButtons | kFlagOutcome | kFlagOtherTimeService | kFlagOtherTimeServiceUnknown;
constexpr std::size_t kLengthFieldBytes = 2;

// The longest prefix of `text` within kMaxLineBytes that ends on a whole GBK
// character: a lead byte 0x81-0xFE starts a two-byte character.
std::string_view clampLine(const std::string& text) {
  if (text.size() <= kMaxLineBytes) return text;
  std::size_t end = 0;
  while (end < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[end]);
    const std::size_t width = (lead >= 0x81 && lead <= 0xFE) ? 2 : 1;
    if (end + width > kMaxLineBytes) break;
    end += width;
  }
  return std::string_view(text).substr(0, end);
}

void putLine(ByteWriter& w, const std::string& text) {
  const std::string_view line = clampLine(text);
  w.u16le(static_cast<std::uint16_t>(line.size()));
  w.bytes(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
}

bool readLine(ByteReader& r, std::string& out) {
  const std::uint16_t length = r.u16le();
  if (!r.ok() || length > kMaxLineBytes) return false;
  r.bytes(length, out);
  return r.ok();
}

std::vector<std::uint8_t> frame(const std::vector<std::uint8_t>& body) {
  ByteWriter w;
  w.u16le(static_cast<std::uint16_t>(body.size()));
  w.bytes(body);
  return w.take();
}

bool inRange(int value, int low, int high) {
  return value >= low && value <= high;
}

bool plausible(const platform::CalendarTime& t) {
  return inRange(t.month, 1, 12) && inRange(t.day, 1, 31) && inRange(t.hour, 0, 23) &&
         inRange(t.minute, 0, 59) && inRange(t.second, 0, 60) && inRange(t.millisecond, 0, 999) &&
         inRange(t.dayOfWeek, 0, 6);
}

}  // namespace

std::vector<std::uint8_t> encodeSnapshot(const Snapshot& s) {
  ByteWriter w;
  w.u8(kSnapshotKind);
  std::uint8_t flags = 0;
  if (s.syncButtonsEnabled) flags |= kFlagButtons;
  if (s.lastCycle) flags |= kFlagOutcome;
  if (s.otherTimeServiceSyncing) flags |= kFlagOtherTimeService;
  if (s.otherTimeServiceUnknown) flags |= kFlagOtherTimeServiceUnknown;
  w.u8(flags);
  putLine(w, s.statusLine);
  putLine(w, s.syncLine);
  if (s.lastCycle) {
    const CycleOutcome& o = *s.lastCycle;
    const platform::CalendarTime& t = o.time;
    w.u8(o.synced ? 1 : 0);
    w.u8(static_cast<std::uint8_t>(o.role));
    w.u32le(static_cast<std::uint32_t>(o.offsetSeconds));
    w.u16le(static_cast<std::uint16_t>(t.year));
    for (int field : {t.month, t.day, t.hour, t.minute, t.second})
      w.u8(static_cast<std::uint8_t>(field));
    w.u16le(static_cast<std::uint16_t>(t.millisecond));
    w.u8(static_cast<std::uint8_t>(t.dayOfWeek));
  }
  return frame(w.data());
}

std::vector<std::uint8_t> encodeRequest(Request request) {
  return frame({static_cast<std::uint8_t>(request)});
}

std::vector<std::uint8_t> encodeAcknowledgement(const Acknowledgement& ack) {
  return frame({kAcknowledgementKind, static_cast<std::uint8_t>(ack.request),
                static_cast<std::uint8_t>(ack.result)});
}

std::optional<Acknowledgement> decodeAcknowledgement(std::span<const std::uint8_t> body) {
  if (body.size() != 3 || body[0] != kAcknowledgementKind) return std::nullopt;
  const std::optional<Request> request = decodeRequest(body.subspan(1, 1));
  if (!request || body[2] > static_cast<std::uint8_t>(RequestResult::Refused)) return std::nullopt;
  return Acknowledgement{*request, static_cast<RequestResult>(body[2])};
}

std::optional<Snapshot> decodeSnapshot(std::span<const std::uint8_t> body) {
  ByteReader r(body);
  if (r.u8() != kSnapshotKind) return std::nullopt;
  const std::uint8_t flags = r.u8();
  if (!r.ok() || (flags & ~kKnownFlags) != 0) return std::nullopt;
  Snapshot s;
  s.syncButtonsEnabled = (flags & kFlagButtons) != 0;
  s.otherTimeServiceSyncing = (flags & kFlagOtherTimeService) != 0;
  s.otherTimeServiceUnknown = (flags & kFlagOtherTimeServiceUnknown) != 0;
  if (!readLine(r, s.statusLine) || !readLine(r, s.syncLine)) return std::nullopt;
  if (flags & kFlagOutcome) {
    CycleOutcome o;
    const std::uint8_t synced = r.u8();
    const std::uint8_t role = r.u8();
    o.offsetSeconds = static_cast<std::int32_t>(r.u32le());
    platform::CalendarTime& t = o.time;
    t.year = r.u16le();
    t.month = r.u8();
    t.day = r.u8();
    t.hour = r.u8();
    t.minute = r.u8();
    t.second = r.u8();
    t.millisecond = r.u16le();
    t.dayOfWeek = r.u8();
    if (!r.ok() || synced > 1 || (role != 1 && role != 2) || !plausible(t)) return std::nullopt;
    o.synced = synced == 1;
    o.role = static_cast<ServerRole>(role);
    s.lastCycle = o;
  }
  if (!r.ok() || r.remaining() != 0) return std::nullopt;
  return s;
}

std::optional<Request> decodeRequest(std::span<const std::uint8_t> body) {
  if (body.size() != 1) return std::nullopt;
  switch (body[0]) {
    case static_cast<std::uint8_t>(Request::Sync):
    case static_cast<std::uint8_t>(Request::Query):
    case static_cast<std::uint8_t>(Request::ReloadSettings):
      return static_cast<Request>(body[0]);
    default:
      return std::nullopt;
  }
}

void FrameReader::feed(std::span<const std::uint8_t> bytes) {
  if (broken_) return;
  if (start_ > 0) {  // drop what was already taken, so the buffer stays one frame long
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> FrameReader::next() {
  if (broken_) return std::nullopt;
  ByteReader r(std::span<const std::uint8_t>(pending_).subspan(start_));
  const std::uint16_t length = r.u16le();
  if (!r.ok()) return std::nullopt;
  if (length == 0 || length > kMaxBodyBytes) {
    broken_ = true;
    pending_.clear();
    start_ = 0;
    return std::nullopt;
  }
  std::vector<std::uint8_t> body;
  r.bytes(length, body);
  if (!r.ok()) return std::nullopt;
  start_ += kLengthFieldBytes + length;
  return body;
}

}  // namespace orlaven::channel
