// The activity-log catalogue: every line the program writes, and how one is formatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/udp.h"
#include "sync/ntp_packet.h"

namespace orlaven {

// Every format string holds the whole line, beginning with the time prefix
// "[%4d年%2d月%2d日%2d时%2d分%2d秒]:" (fields padded with spaces, not zeros).
enum class LogMessage {
  MsgQueryBothFailed,        // time only
  MsgCheckPrimaryFailed,     // time only; log only, never shown
  MsgCheckBackupFailed,      // time only; log only, never shown
  MsgSyncedPrimary,          // time set, octets, offset seconds
  MsgSyncedBackup,           // time set, octets, offset seconds
  MsgInvalidStatusPrimary,   // time, octets
  MsgInvalidStatusBackup,    // time, octets
  MsgNoSatellitesPrimary,    // time, octets
  MsgNoSatellitesBackup,     // time, octets
  MsgStatusOkPrimary,        // time, octets, satellite count
  MsgStatusOkBackup,         // time, octets, satellite count
  MsgSyncBothFailed,         // time only
  MsgSetClockFailedPrimary,  // current time, octets, offset seconds
  MsgSetClockFailedBackup,   // current time, octets, offset seconds
  MsgOffsetRefusedPrimary,   // current time, octets, offset seconds; a big step refused
  MsgOffsetRefusedBackup,    // current time, octets, offset seconds
  MsgNoTimeReplyPrimary,     // time, octets; status OK but no time reply within 2 s
  MsgNoTimeReplyBackup,      // time, octets
  MsgReplyRefusedPrimary,    // time, octets, reason (refusalText); a time reply refused
  MsgReplyRefusedBackup,     // time, octets, reason
  MsgRateRefused,            // time only; the system refused a rate adjustment (once a run)
  MsgEngineNameRefused,      // time only; a stranger's Global\ORLAVEN was refused
  MsgPipeUnavailable,        // time, seconds between tries; the service has no channel
  MsgPipeRestored,           // time only; the channel stands again after MsgPipeUnavailable
  MsgServiceSidMissing,      // time only; the token lacks the service SID until a restart
};

// Why a time reply was refused, in the two places that say it: `log`, a few
// Chinese words (GBK) for the %s of MsgReplyRefused*; `english`, what
// orlaven-check prints after "reply refused: ". Both empty for Usable.
struct RefusalTexts {
  const char* log;
  const char* english;
};
RefusalTexts refusalTexts(ReplyCheck check);

// Formats a message (messages.cpp, generated with one compiler-checked
// printf-style format per line). The six time fields come from `time`;
// `address` and the trailing number are used only by the messages that carry
// them.
std::string formatMessage(LogMessage message, const platform::CalendarTime& time,
                          const platform::Ipv4Address& address = {}, long long number = 0);

// The same for the messages that end in a text (MsgReplyRefused*): `text` is
// GBK and takes the place of the %s.
std::string formatMessageWithText(LogMessage message, const platform::CalendarTime& time,
                                  const platform::Ipv4Address& address, const char* text);

// Room for one formatted line in bytes: the longest is well under 128, and
// the panel holds up to 256.
inline constexpr std::size_t kLineCapacity = 512;

// The line formatText wrote into `buffer` (of kLineCapacity bytes), given
// what it returned: cut to the buffer, empty when it failed.
std::string catalogueLine(const char* buffer, int written);

// "[2024年 3月 5日 9时 7分 2秒]:" in GBK.
std::string timePrefix(const platform::CalendarTime& time);

}  // namespace orlaven
