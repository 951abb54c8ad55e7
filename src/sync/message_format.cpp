// The time prefix of the catalogue's lines, and the common end of formatting
// one (the lines themselves are formatted in the generated messages.cpp).
#include "sync/messages.h"
#include "util/format_text.h"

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

}  // namespace

std::string catalogueLine(const char* buffer, int written) {
  if (written < 0) return {};
  const auto length = static_cast<std::size_t>(written) < kLineCapacity
                          ? static_cast<std::size_t>(written)
                          : kLineCapacity - 1;
  return std::string(buffer, length);
}

std::string timePrefix(const platform::CalendarTime& time) {
  char buffer[kLineCapacity];
  const int written = formatText(buffer, sizeof buffer, kTimePrefixFormat, time.year, time.month,
                                 time.day, time.hour, time.minute, time.second);
  return catalogueLine(buffer, written);
}

}  // namespace orlaven
