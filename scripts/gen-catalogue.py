#!/usr/bin/env python3
"""Writes src/sync/messages.cpp: the log catalogue as GBK byte strings, and
formatMessage() with one formatText call (printf's conversions) per line, its
format a string literal, so the compiler checks every line's conversions
against the arguments passed.

The table below is the source of truth for the texts; rerun after editing it.
With --check, writes nothing and fails when the file differs from what the
table gives (the tests run this).
"""
import pathlib
import re
import sys

PREFIX = "[%4d年%2d月%2d日%2d时%2d分%2d秒]:"
MESSAGES = [
    ("MsgQueryBothFailed", "检查主、备NTP服务器都失败。"),
    ("MsgCheckPrimaryFailed", "检查主NTP服务器失败。"),
    ("MsgCheckBackupFailed", "检查备NTP服务器失败。"),
    ("MsgSyncedPrimary", "与主NTP服务器%d.%d.%d.%d发现偏差%d秒，已同步。"),
    ("MsgSyncedBackup", "与备NTP服务器%d.%d.%d.%d发现偏差%d秒，已同步。"),
    ("MsgInvalidStatusPrimary", "主NTP服务器%d.%d.%d.%d，无效状态。"),
    ("MsgInvalidStatusBackup", "备NTP服务器%d.%d.%d.%d，无效状态。"),
    ("MsgNoSatellitesPrimary", "主NTP服务器%d.%d.%d.%d，无卫星数。"),
    ("MsgNoSatellitesBackup", "备NTP服务器%d.%d.%d.%d，无卫星数。"),
    ("MsgStatusOkPrimary", "主NTP服务器%d.%d.%d.%d OK，卫星数：%d。"),
    ("MsgStatusOkBackup", "备NTP服务器%d.%d.%d.%d OK，卫星数：%d。"),
    ("MsgSyncBothFailed", "同步主、备NTP服务器都失败。"),
    ("MsgSetClockFailedPrimary", "与主NTP服务器%d.%d.%d.%d发现偏差%d秒，设置本机时间失败。"),
    ("MsgSetClockFailedBackup", "与备NTP服务器%d.%d.%d.%d发现偏差%d秒，设置本机时间失败。"),
    ("MsgOffsetRefusedPrimary", "与主NTP服务器%d.%d.%d.%d发现偏差%d秒，超出范围，未校时。"),
    ("MsgOffsetRefusedBackup", "与备NTP服务器%d.%d.%d.%d发现偏差%d秒，超出范围，未校时。"),
    ("MsgNoTimeReplyPrimary", "主NTP服务器%d.%d.%d.%d，校时无应答。"),
    ("MsgNoTimeReplyBackup", "备NTP服务器%d.%d.%d.%d，校时无应答。"),
    ("MsgReplyRefusedPrimary", "主NTP服务器%d.%d.%d.%d，校时应答无效：%s。"),
    ("MsgReplyRefusedBackup", "备NTP服务器%d.%d.%d.%d，校时应答无效：%s。"),
    ("MsgRateRefused", "系统拒绝调整时钟速率，改为直接设置本机时间。"),
    ("MsgEngineNameRefused", "单实例名称ORLAVEN已被不可信的程序占用（所有者不是系统、管理员或本服务），已拒绝它，照常校时。"),
    ("MsgPipeUnavailable", "无法建立面板通道（管道名可能被其他程序占用），每%d秒重试一次。"),
    ("MsgPipeRestored", "面板通道已建立。"),
    ("MsgServiceSidMissing", "本服务的服务SID尚未生效，需重新启动计算机；在此之前日志和面板通道的权限不起作用。"),
]

# Why a time reply was refused (ReplyCheck, sync/ntp_packet.h): in a few
# Chinese words, the %s of MsgReplyRefused*; and in English, what
# orlaven-check prints after "reply refused: ".
REASONS = [
    ("TooShort", "应答过短", "shorter than 48 bytes"),
    ("NotSynchronised", "服务器未同步", "server not synchronised (leap indicator 3)"),
    ("NotServerMode", "不是服务器应答", "not a server reply (mode is not 4)"),
    ("BadStratum", "层级无效", "stratum outside 1 to 15 (0 is a kiss-o'-death)"),
    ("ZeroTransmit", "无发送时间", "transmit timestamp is zero"),
    ("OriginateMismatch", "与请求不符",
     "originate timestamp is not our request's (stale, replayed or forged)"),
    ("OffsetOutOfRange", "偏差超出范围", "an offset beyond 32 bits of seconds"),
]


def c_literal(text: str) -> str:
    """A C string literal of the GBK bytes; a new piece starts after every
    escaped character so that a following hex digit is never swallowed."""
    pieces, current = [], ""
    for ch in text:
        if ord(ch) < 128:
            current += ch
        else:
            current += "".join("\\x%02X" % b for b in ch.encode("gbk"))
            pieces.append(current)
            current = ""
    if current:
        pieces.append(current)
    return " ".join('"%s"' % p for p in pieces)


# The arguments behind the six time fields, by the conversions a body holds:
# the server's address as four octets, one number (seconds or satellites), and
# one GBK text (a reason).
ADDRESS = "%d.%d.%d.%d"
TIME_ARGUMENTS = "time.year, time.month, time.day, time.hour, time.minute, time.second"


def arguments(key: str, body: str) -> str:
    """The C++ arguments for a body's conversions, in order. Anything but the
    address and plain %d is refused, so no conversion goes unpassed."""
    names, rest = [], body
    while "%" in rest:
        at = rest.index("%")
        if rest.startswith(ADDRESS, at):
            names.append("o[0], o[1], o[2], o[3]")
            rest = rest[at + len(ADDRESS):]
        elif rest.startswith("%d", at):
            names.append("n")
            rest = rest[at + 2:]
        elif rest.startswith("%s", at):
            names.append("text")
            rest = rest[at + 2:]
        else:
            raise SystemExit("gen-catalogue: %s: unknown conversion at %r" % (key, rest[at:at + 4]))
    if names.count("n") > 1 or names.count("o[0], o[1], o[2], o[3]") > 1 or names.count("text") > 1:
        raise SystemExit("gen-catalogue: %s: more than one address, number or text" % key)
    return ", ".join([TIME_ARGUMENTS] + names)


def render() -> str:
    if len(re.findall("%", PREFIX)) != 6:
        raise SystemExit("gen-catalogue: the time prefix must hold six conversions")
    out = [
        "// The catalogue of activity-log lines, each a whole line with its time prefix,",
        "// in GBK (code page 936). The Chinese text is written as bytes so the source",
        "// stays UTF-8; the comment above each entry shows the text it encodes. Each",
        "// format is a literal in its own formatText call (printf's conversions,",
        "// checked at compile time against the line's arguments).",
        "// Generated by scripts/gen-catalogue.py; edit the table there.",
        "// clang-format off",
        '#include "sync/messages.h"',
        '#include "util/format_text.h"',
        "",
        "namespace orlaven {",
        "namespace {",
        "",
        "std::string formatLine(LogMessage message, const platform::CalendarTime& time,",
        "                       const platform::Ipv4Address& address, long long number, const char* text) {",
        "  const auto& o = address.octets;",
        "  const int n = static_cast<int>(number);",
        "  char line[kLineCapacity];",
        "  int written = -1;",
        "  switch (message) {",
    ]
    for key, body in MESSAGES:
        out.append("    // " + PREFIX + body)
        out.append("    case LogMessage::%s:" % key)
        out.append("      written = formatText(line, sizeof line, %s," % c_literal(PREFIX + body))
        out.append("                           %s);" % arguments(key, body))
        out.append("      break;")
    out += [
        "  }",
        "  return catalogueLine(line, written);",
        "}",
        "",
        "}  // namespace",
        "",
        "std::string formatMessage(LogMessage message, const platform::CalendarTime& time,",
        "                          const platform::Ipv4Address& address, long long number) {",
        '  return formatLine(message, time, address, number, "");',
        "}",
        "",
        "std::string formatMessageWithText(LogMessage message, const platform::CalendarTime& time,",
        "                                  const platform::Ipv4Address& address, const char* text) {",
        '  return formatLine(message, time, address, 0, text != nullptr ? text : "");',
        "}",
        "",
        "RefusalTexts refusalTexts(ReplyCheck check) {",
        "  switch (check) {",
    ]
    for key, text, english in REASONS:
        if not english.isascii() or '"' in english or "\\" in english:
            raise SystemExit("gen-catalogue: %s: the English text must be plain ASCII" % key)
        out.append("    // " + text)
        out.append("    case ReplyCheck::%s:" % key)
        out.append("      return {%s," % c_literal(text))
        out.append('              "%s"};' % english)
    out += [
        "    case ReplyCheck::Usable:",
        "      break;",
        "  }",
        '  return {"", ""};',
        "}",
        "",
        "}  // namespace orlaven",
        "",
    ]
    return "\n".join(out)


def main() -> None:
    target = pathlib.Path(__file__).resolve().parent.parent / "src/sync/messages.cpp"
    text = render()
    if sys.argv[1:] == ["--check"]:
        if target.read_text(encoding="utf-8") != text:
            raise SystemExit("gen-catalogue: %s differs from the table; run scripts/gen-catalogue.py"
                             % target)
        print("gen-catalogue: %s matches the table" % target)
        return
    if sys.argv[1:]:
        raise SystemExit("usage: gen-catalogue.py [--check]")
    target.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
