// The messages between the service that keeps the clock and the panels that
// show it, as bytes. Portable: no window or pipe code here; the pipe carries
// whatever these functions produce, and hands every byte it reads to a
// FrameReader before anything trusts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sync/panel_surface.h"

namespace orlaven::channel {

// Longest text of one panel line (GBK bytes), as the panel's labels hold it.
constexpr std::size_t kMaxLineBytes = 256;

// Largest frame body either side accepts (bytes after the length field). A
// snapshot needs at most 1 + 1 + 2 + 256 + 2 + 256 + 16 = 534 bytes.
constexpr std::size_t kMaxBodyBytes = 1024;

// Everything a panel shows, sent whole by the service on every change (and
// once right after a panel connects), so a panel that missed a snapshot loses
// nothing by it.
struct Snapshot {
  std::string statusLine;          // GBK, label 1023, at most kMaxLineBytes
  std::string syncLine;            // GBK, label 1004, at most kMaxLineBytes
  bool syncButtonsEnabled = true;  // buttons 32775 and 1021; false while a cycle or query runs
  std::optional<CycleOutcome> lastCycle;  // the last finished cycle, none since the service started
  bool otherTimeServiceSyncing = false;   // the Windows Time service runs and is set to synchronise
  bool otherTimeServiceUnknown = false;   // the Windows Time service could not be asked

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// What a panel asks of the service. The service runs it and writes the log.
enum class Request : std::uint8_t {
  Sync = 0x10,            // "立即同步" / "手动校时": one cycle now
  Query = 0x11,           // "查 询": one status query of both servers
  ReloadSettings = 0x12,  // read Orlaven.cfg again; only from SYSTEM or an administrator
};

// The service's answer to a request that must not be lost unseen (the
// reload: /settings reports success only once the service has taken it).
enum class RequestResult : std::uint8_t {
  Taken = 0,    // the service has it and will run it
  Refused = 1,  // not from SYSTEM or an administrator: dropped
};

struct Acknowledgement {
  Request request = Request::ReloadSettings;
  RequestResult result = RequestResult::Taken;

  friend bool operator==(const Acknowledgement&, const Acknowledgement&) = default;
};

// One whole frame (length field and body) for a snapshot. A line longer than
// kMaxLineBytes is cut at the last whole GBK character that fits.
std::vector<std::uint8_t> encodeSnapshot(const Snapshot& snapshot);

// One whole frame for a request.
std::vector<std::uint8_t> encodeRequest(Request request);

// One whole frame for an acknowledgement (service -> the client that asked).
std::vector<std::uint8_t> encodeAcknowledgement(const Acknowledgement& ack);

// A frame body to a snapshot or a request; nothing when the body is not
// exactly one well-formed message of that kind (unknown kind, a length past
// its bound, a field out of range, bytes left over).
std::optional<Snapshot> decodeSnapshot(std::span<const std::uint8_t> body);
std::optional<Request> decodeRequest(std::span<const std::uint8_t> body);
std::optional<Acknowledgement> decodeAcknowledgement(std::span<const std::uint8_t> body);

// Cuts a byte stream into frame bodies. Bytes arrive in pieces of any size;
// a length field of 0 or above kMaxBodyBytes breaks the reader for good (the
// pipe then drops that peer: after a bad length nothing that follows can be
// framed again).
class FrameReader {
 public:
  // Appends received bytes. Ignored once broken.
  void feed(std::span<const std::uint8_t> bytes);

  // The next complete body, in order; nothing when none is complete yet.
  std::optional<std::vector<std::uint8_t>> next();

  bool broken() const { return broken_; }

 private:
  std::vector<std::uint8_t> pending_;  // bytes received and not yet taken as frames
  std::size_t start_ = 0;              // where the next frame's length field begins in pending_
  bool broken_ = false;
};

}  // namespace orlaven::channel
