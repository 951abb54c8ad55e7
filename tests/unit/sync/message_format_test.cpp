// The catalogue's exact GBK lines and the space-padded time prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "sync/messages.h"

namespace orlaven {
namespace {

using platform::CalendarTime;
using platform::Ipv4Address;
using platform::utf8ToGbk;

const CalendarTime kMarch5{2024, 3, 5, 9, 7, 2, 0, 2};
const CalendarTime kNewYearsEve{2024, 12, 31, 23, 59, 59, 0, 2};
const Ipv4Address kDocServer{{192, 0, 2, 10}};

TEST(TimePrefix, SingleDigitFieldsArePaddedWithSpaces) {
  EXPECT_EQ(timePrefix(kMarch5), utf8ToGbk("[2024年 3月 5日 9时 7分 2秒]:"));
  EXPECT_EQ(timePrefix(kNewYearsEve), utf8ToGbk("[2024年12月31日23时59分59秒]:"));
  // The same two prefixes in hand-written GBK: 年 C4EA 月 D4C2 日 C8D5 时 CAB1 分 B7D6 秒 C3EB.
  EXPECT_EQ(timePrefix(kMarch5),
            "[2024\xC4\xEA 3\xD4\xC2 5\xC8\xD5 9\xCA\xB1 7\xB7\xD6 2\xC3\xEB]:");
  EXPECT_EQ(timePrefix(kNewYearsEve),
            "[2024\xC4\xEA"
            "12\xD4\xC2"
            "31\xC8\xD5"
            "23\xCA\xB1"
            "59\xB7\xD6"
            "59\xC3\xEB]:");
}

TEST(TimePrefix, AYearBelowOneThousandIsPaddedToFourCharacters) {
  EXPECT_EQ(timePrefix({999, 1, 1, 0, 0, 0, 0, 0}), utf8ToGbk("[ 999年 1月 1日 0时 0分 0秒]:"));
}

struct CatalogueCase {
  LogMessage message;
  long long number;
  const char* utf8;
};

// Every catalogue line but the two that end in a reason (below), at 23:59:59
// on 31 December 2024 for server 192.0.2.10.
const std::vector<CatalogueCase> kCatalogue{
    {LogMessage::MsgQueryBothFailed, 0, "[2024年12月31日23时59分59秒]:检查主、备NTP服务器都失败。"},
    {LogMessage::MsgCheckPrimaryFailed, 0, "[2024年12月31日23时59分59秒]:检查主NTP服务器失败。"},
    {LogMessage::MsgCheckBackupFailed, 0, "[2024年12月31日23时59分59秒]:检查备NTP服务器失败。"},
    {LogMessage::MsgSyncedPrimary, 12,
     "[2024年12月31日23时59分59秒]:与主NTP服务器192.0.2.10发现偏差12秒，已同步。"},
    {LogMessage::MsgSyncedBackup, -3,
     "[2024年12月31日23时59分59秒]:与备NTP服务器192.0.2.10发现偏差-3秒，已同步。"},
    {LogMessage::MsgInvalidStatusPrimary, 0,
     "[2024年12月31日23时59分59秒]:主NTP服务器192.0.2.10，无效状态。"},
    {LogMessage::MsgInvalidStatusBackup, 0,
     "[2024年12月31日23时59分59秒]:备NTP服务器192.0.2.10，无效状态。"},
    {LogMessage::MsgNoSatellitesPrimary, 0,
     "[2024年12月31日23时59分59秒]:主NTP服务器192.0.2.10，无卫星数。"},
    {LogMessage::MsgNoSatellitesBackup, 0,
     "[2024年12月31日23时59分59秒]:备NTP服务器192.0.2.10，无卫星数。"},
    {LogMessage::MsgStatusOkPrimary, 8,
     "[2024年12月31日23时59分59秒]:主NTP服务器192.0.2.10 OK，卫星数：8。"},
    {LogMessage::MsgStatusOkBackup, 255,
     "[2024年12月31日23时59分59秒]:备NTP服务器192.0.2.10 OK，卫星数：255。"},
    {LogMessage::MsgSyncBothFailed, 0, "[2024年12月31日23时59分59秒]:同步主、备NTP服务器都失败。"},
    {LogMessage::MsgSetClockFailedPrimary, 0,
     "[2024年12月31日23时59分59秒]:与主NTP服务器192.0.2.10发现偏差0秒，设置本机时间失败。"},
    {LogMessage::MsgSetClockFailedBackup, -7,
     "[2024年12月31日23时59分59秒]:与备NTP服务器192.0.2.10发现偏差-7秒，设置本机时间失败。"},
    {LogMessage::MsgOffsetRefusedPrimary, 4000,
     "[2024年12月31日23时59分59秒]:与主NTP服务器192.0.2.10发现偏差4000秒，超出范围，未校时。"},
    {LogMessage::MsgOffsetRefusedBackup, -86400,
     "[2024年12月31日23时59分59秒]:与备NTP服务器192.0.2.10发现偏差-86400秒，超出范围，未校时。"},
    {LogMessage::MsgNoTimeReplyPrimary, 0,
     "[2024年12月31日23时59分59秒]:主NTP服务器192.0.2.10，校时无应答。"},
    {LogMessage::MsgNoTimeReplyBackup, 0,
     "[2024年12月31日23时59分59秒]:备NTP服务器192.0.2.10，校时无应答。"},
    {LogMessage::MsgRateRefused, 0,
     "[2024年12月31日23时59分59秒]:系统拒绝调整时钟速率，改为直接设置本机时间。"},
    {LogMessage::MsgEngineNameRefused, 0,
     "[2024年12月31日23时59分59秒]:"
     "单实例名称ORLAVEN已被不可信的程序占用（所有者不是系统、管理员或本服务），"
     "已拒绝它，照常校时。"},
    {LogMessage::MsgPipeUnavailable, 5,
     "[2024年12月31日23时59分59秒]:无法建立面板通道（管道名可能被其他程序占用），每5秒重试一次。"},
    {LogMessage::MsgPipeRestored, 0, "[2024年12月31日23时59分59秒]:面板通道已建立。"},
    {LogMessage::MsgServiceSidMissing, 0,
     "[2024年12月31日23时59分59秒]:本服务的服务SID尚未生效，需重新启动计算机；"
     "在此之前日志和面板通道的权限不起作用。"},
};

// The lines that end in a refusal's reason: each reason's words in either form.
struct RefusalCase {
  ReplyCheck reason;
  const char* utf8;  // the words the line ends in
};
const std::vector<RefusalCase> kRefusals{
    {ReplyCheck::TooShort, "应答过短"},
    {ReplyCheck::NotSynchronised, "服务器未同步"},
    {ReplyCheck::NotServerMode, "不是服务器应答"},
    {ReplyCheck::BadStratum, "层级无效"},
    {ReplyCheck::ZeroTransmit, "无发送时间"},
    {ReplyCheck::OriginateMismatch, "与请求不符"},
    {ReplyCheck::OffsetOutOfRange, "偏差超出范围"},
};

// The whole line at two-digit fields, and the space-padded prefix at one-digit
// fields: every format begins with the one time prefix.
TEST(Catalogue, EveryLineIsItsExactGbkText) {
  for (const CatalogueCase& c : kCatalogue) {
    const std::string expected = utf8ToGbk(c.utf8);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(formatMessage(c.message, kNewYearsEve, kDocServer, c.number), expected) << c.utf8;
    const std::string padded = formatMessage(c.message, kMarch5, kDocServer, c.number);
    EXPECT_EQ(padded.rfind(timePrefix(kMarch5), 0), 0u) << c.utf8;
  }
}

TEST(Catalogue, EveryRefusalLineNamesItsReason) {
  for (const RefusalCase& c : kRefusals) {
    EXPECT_EQ(refusalTexts(c.reason).log, utf8ToGbk(c.utf8)) << c.utf8;
    EXPECT_EQ(formatMessageWithText(LogMessage::MsgReplyRefusedPrimary, kNewYearsEve, kDocServer,
                                    refusalTexts(c.reason).log),
              utf8ToGbk(std::string(
                            "[2024年12月31日23时59分59秒]:主NTP服务器192.0.2.10，校时应答无效：") +
                        c.utf8 + "。"));
    EXPECT_EQ(formatMessageWithText(LogMessage::MsgReplyRefusedBackup, kMarch5, kDocServer,
                                    refusalTexts(c.reason).log),
              utf8ToGbk(std::string(
                            "[2024年 3月 5日 9时 7分 2秒]:备NTP服务器192.0.2.10，校时应答无效：") +
                        c.utf8 + "。"));
  }
}

// A line added to the catalogue without a row above fails here: every message
// up to the last one (keep the bound the enum's last) is in one of the two
// tables.
TEST(Catalogue, TheTablesNameEveryMessage) {
  for (int m = 0; m <= static_cast<int>(LogMessage::MsgServiceSidMissing); ++m) {
    const auto message = static_cast<LogMessage>(m);
    const bool listed = message == LogMessage::MsgReplyRefusedPrimary ||
                        message == LogMessage::MsgReplyRefusedBackup ||
                        std::any_of(kCatalogue.begin(), kCatalogue.end(),
                                    [&](const CatalogueCase& c) { return c.message == message; });
    EXPECT_TRUE(listed) << "message " << m << " has no row";
  }
}

TEST(Catalogue, HandWrittenGbkBytes) {
  // 同步主、备NTP服务器都失败。
  EXPECT_EQ(formatMessage(LogMessage::MsgSyncBothFailed, kNewYearsEve),
            "[2024\xC4\xEA"
            "12\xD4\xC2"
            "31\xC8\xD5"
            "23\xCA\xB1"
            "59\xB7\xD6"
            "59\xC3\xEB]:"
            "\xCD\xAC\xB2\xBD\xD6\xF7\xA1\xA2\xB1\xB8NTP\xB7\xFE\xCE\xF1\xC6\xF7\xB6\xBC\xCA\xA7"
            "\xB0\xDC\xA1\xA3");
  // 主NTP服务器0.0.0.0 OK，卫星数：1。
  EXPECT_EQ(formatMessage(LogMessage::MsgStatusOkPrimary, kMarch5, Ipv4Address{{0, 0, 0, 0}}, 1),
            "[2024\xC4\xEA 3\xD4\xC2 5\xC8\xD5 9\xCA\xB1 7\xB7\xD6 2\xC3\xEB]:"
            "\xD6\xF7NTP\xB7\xFE\xCE\xF1\xC6\xF7"
            "0.0.0.0 OK\xA3\xAC\xCE\xC0\xD0\xC7\xCA\xFD\xA3\xBA"
            "1\xA1\xA3");
}

TEST(Catalogue, DeviationAndOctetsAsDecimal) {
  struct Case {
    Ipv4Address server;
    long long deviation;
    const char* utf8;
  };
  for (const Case& c : std::vector<Case>{
           {{{10, 0, 0, 1}},
            0,
            "[2024年 3月 5日 9时 7分 2秒]:与主NTP服务器10.0.0.1发现偏差0秒，已同步。"},
           {{{0, 255, 0, 9}},
            -3,
            "[2024年 3月 5日 9时 7分 2秒]:与主NTP服务器0.255.0.9发现偏差-3秒，已同步。"},
           {{{255, 255, 255, 255}},
            INT_MIN,
            "[2024年 3月 5日 9时 7分 "
            "2秒]:与主NTP服务器255.255.255.255发现偏差-2147483648秒，已同步。"},
       }) {
    EXPECT_EQ(formatMessage(LogMessage::MsgSyncedPrimary, kMarch5, c.server, c.deviation),
              utf8ToGbk(c.utf8));
  }
}

TEST(Catalogue, TheLongestPossibleLineFitsAPanelText) {
  const CalendarTime widest{2024, 12, 31, 23, 59, 59, 0, 2};
  const std::string line = formatMessage(LogMessage::MsgSetClockFailedBackup, widest,
                                         Ipv4Address{{255, 255, 255, 255}}, INT_MIN);
  EXPECT_LE(line.size(), 256u);
  EXPECT_EQ(std::strlen(line.c_str()), line.size());  // no embedded terminator
}

}  // namespace
}  // namespace orlaven
