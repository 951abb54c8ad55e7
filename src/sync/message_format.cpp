// Formatting of catalogue lines: one printf-style step over a whole-line GBK
// format string, the six calendar fields first.
#include <cstdio>

#include "sync/messages.h"

namespace orlaven {
namespace {

// "[%4d年%2d月%2d日%2d时%2d分%2d秒]:" in GBK: 年 C4 EA, 月 D4 C2, 日 C8 D5,
// 时 CA B1, 分 B7 D6, 秒 C3 EB. Every catalogue format begins with these bytes.
constexpr char kTimePrefixFormat[] =
    "[%4d\xC4\xEA"
    "%2d\xD4\xC2"
    "%2d\xC8\xD5"
    "%2d\xCA\xB1"
    "%2d\xB7\xD6"
    "%2d\xC3\xEB"
    "]:";

// What follows the six time fields in a message's argument list.
enum class Trailing { None, Octets, OctetsAndNumber };

Trailing trailingOf(LogMessage message) {
  switch (message) {
    case LogMessage::MsgQueryBothFailed:
    case LogMessage::MsgCheckPrimaryFailed:
    case LogMessage::MsgCheckBackupFailed:
    case LogMessage::MsgSyncBothFailed:
      return Trailing::None;
    case LogMessage::MsgInvalidStatusPrimary:
    case LogMessage::MsgInvalidStatusBackup:
    case LogMessage::MsgNoSatellitesPrimary:
    case LogMessage::MsgNoSatellitesBackup:
      return Trailing::Octets;
    case LogMessage::MsgSyncedPrimary:
    case LogMessage::MsgSyncedBackup:
    case LogMessage::MsgStatusOkPrimary:
    case LogMessage::MsgStatusOkBackup:
    case LogMessage::MsgSetClockFailedPrimary:
    case LogMessage::MsgSetClockFailedBackup:
      return Trailing::OctetsAndNumber;
  }
  return Trailing::None;
}

// The longest line is well under 128 bytes; the panel holds up to 256.
constexpr std::size_t kLineCapacity = 512;

std::string finish(const char* buffer, int written) {
  if (written < 0) return {};
  const auto length = static_cast<std::size_t>(written) < kLineCapacity
                          ? static_cast<std::size_t>(written)
                          : kLineCapacity - 1;
  return std::string(buffer, length);
}

}  // namespace

std::string formatMessage(LogMessage message, const platform::CalendarTime& time,
                          const platform::Ipv4Address& address, long long number) {
  const char* format = messageFormat(message);
  const int o0 = address.octets[0], o1 = address.octets[1], o2 = address.octets[2],
            o3 = address.octets[3];
  const int n = static_cast<int>(number);
  char buffer[kLineCapacity];
  int written = 0;
  // The format strings come from the fixed catalogue; each branch passes exactly
  // the arguments its messages convert.
  switch (trailingOf(message)) {
    case Trailing::None:
      written = std::snprintf(buffer, sizeof buffer, format, time.year, time.month, time.day,
                              time.hour, time.minute, time.second);
      break;
    case Trailing::Octets:
      written = std::snprintf(buffer, sizeof buffer, format, time.year, time.month, time.day,
                              time.hour, time.minute, time.second, o0, o1, o2, o3);
      break;
    case Trailing::OctetsAndNumber:
      written = std::snprintf(buffer, sizeof buffer, format, time.year, time.month, time.day,
                              time.hour, time.minute, time.second, o0, o1, o2, o3, n);
      break;
  }
  return finish(buffer, written);
}

std::string timePrefix(const platform::CalendarTime& time) {
  char buffer[kLineCapacity];
  const int written = std::snprintf(buffer, sizeof buffer, kTimePrefixFormat, time.year, time.month,
                                    time.day, time.hour, time.minute, time.second);
  return finish(buffer, written);
}

}  // namespace orlaven
