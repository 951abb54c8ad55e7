#include "config/settings_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlaven {
namespace {

const std::u16string kInteger = u"请输入一个整数。";
const std::u16string kPositive = u"请输入一个正整数。";
const std::u16string kCorrectionRange = u"请输入一个介于 -5 和 5 之间的整数。";
const std::u16string kErrorRange = u"请输入一个介于 0 和 10000 之间的整数。";
const std::u16string kIntervalRange = u"请输入一个介于 0 和 4294967295 之间的整数。";
const std::u16string kTooLong = u"请输入不超过 256 个字符。";

SettingsForm form(std::u16string interval, std::u16string errorRange, std::u16string correction,
                  std::string password = "") {
  SettingsForm f;
  f.primaryServer.octets = {127, 0, 5, 1};
  f.backupServer.octets = {127, 0, 5, 2};
  f.intervalText = std::move(interval);
  f.errorRangeText = std::move(errorRange);
  f.correctionText = std::move(correction);
  f.exitPassword = std::move(password);
  return f;
}

struct Accepted {
  const char* what;
  SettingsForm in;
  std::uint32_t interval;
  std::uint32_t errorRange;
  std::int32_t correction;
};

TEST(SettingsFormTest, AcceptedFormsBecomeTheRecord) {
  const std::vector<Accepted> cases = {
      {"defaults", form(u"30", u"0", u"0"), 30, 0, 0},
      {"interval 0", form(u"0", u"0", u"0"), 0, 0, 0},
      {"largest interval", form(u"4294967295", u"0", u"0"), 4294967295u, 0, 0},
      {"range ends", form(u"1", u"10000", u"-5"), 1, 10000, -5},
      {"plus sign on the correction", form(u"1", u"0", u"+5"), 1, 0, 5},
      {"spaces and tabs around", form(u" 45 ", u"\t7", u" -3\t"), 45, 7, -3},
      {"leading zeros", form(u"000000000000060", u"0010", u"-0"), 60, 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FormCheck check = checkSettingsForm(c.in);
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check.settings->intervalMinutes, c.interval);
    EXPECT_EQ(check.settings->errorRangeSeconds, c.errorRange);
    EXPECT_EQ(check.settings->correctionSeconds, c.correction);
    EXPECT_EQ(check.settings->primaryServer, c.in.primaryServer);
    EXPECT_EQ(check.settings->backupServer, c.in.backupServer);
  }
}

struct Rejected {
  const char* what;
  SettingsForm in;
  int control;
  std::u16string message;
};

TEST(SettingsFormTest, FirstFailingFieldIsReportedWithItsMessage) {
  const std::string longest(256, 'p');
  const std::vector<Rejected> cases = {
      {"interval empty", form(u"", u"0", u"0"), 1014, kPositive},
      {"interval negative", form(u"-1", u"0", u"0"), 1014, kPositive},
      {"interval with a plus sign", form(u"+1", u"0", u"0"), 1014, kPositive},
      {"interval with letters", form(u"12a", u"0", u"0"), 1014, kPositive},
      {"interval in hex", form(u"0x10", u"0", u"0"), 1014, kPositive},
      {"interval with an inner space", form(u"1 2", u"0", u"0"), 1014, kPositive},
      {"interval in full-width digits", form(u"１２", u"0", u"0"), 1014, kPositive},
      {"interval as a fraction", form(u"1.5", u"0", u"0"), 1014, kPositive},
      {"interval 2^32 does not wrap to 0", form(u"4294967296", u"0", u"0"), 1014, kIntervalRange},
      {"interval far beyond 32 bits", form(u"99999999999999999999999", u"0", u"0"), 1014,
       kIntervalRange},
      {"error range just above", form(u"30", u"10001", u"0"), 1019, kErrorRange},
      {"error range 2^32 + 5 does not wrap to 5", form(u"30", u"4294967301", u"0"), 1019, kErrorRange},
      {"error range 2^64 + 5 does not wrap to 5", form(u"30", u"18446744073709551621", u"0"), 1019,
       kErrorRange},
      {"error range negative zero", form(u"30", u"-0", u"0"), 1019, kPositive},
      {"error range blank", form(u"30", u"  ", u"0"), 1019, kPositive},
      {"correction 6", form(u"30", u"0", u"6"), 1021, kCorrectionRange},
      {"correction -6", form(u"30", u"0", u"-6"), 1021, kCorrectionRange},
      {"correction 2^32 + 1 does not wrap to 1", form(u"30", u"0", u"4294967297"), 1021,
       kCorrectionRange},
      {"correction below 32 bits", form(u"30", u"0", u"-2147483649"), 1021, kCorrectionRange},
      {"correction not a number", form(u"30", u"0", u"abc"), 1021, kInteger},
      {"correction empty", form(u"30", u"0", u""), 1021, kInteger},
      {"correction sign alone", form(u"30", u"0", u"-"), 1021, kInteger},
      {"correction sign apart from digits", form(u"30", u"0", u"- 5"), 1021, kInteger},
      {"correction two signs", form(u"30", u"0", u"--5"), 1021, kInteger},
      {"password of 257 bytes", form(u"30", u"0", u"0", longest + "p"), 1025, kTooLong},
      {"interval checked before correction", form(u"x", u"0", u"9"), 1014, kPositive},
      {"error range checked before correction", form(u"30", u"20000", u"x"), 1019, kErrorRange},
      {"correction checked before password", form(u"30", u"0", u"9", longest + "p"), 1021,
       kCorrectionRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FormCheck check = checkSettingsForm(c.in);
    EXPECT_FALSE(check.ok());
    EXPECT_EQ(check.error.controlId, c.control);
    EXPECT_EQ(check.error.message, c.message);
  }

  EXPECT_TRUE(checkSettingsForm(form(u"30", u"0", u"0", longest)).ok());
}

TEST(SettingsFormTest, FillThenCheckGivesBackTheRecordExactly) {
  Settings s;
  s.primaryServer.octets = {10, 20, 30, 40};
  s.backupServer.octets = {255, 0, 0, 1};
  s.intervalMinutes = 4294967295u;
  s.correctionSeconds = -5;
  s.errorRangeSeconds = 10000;
  s.exitPassword = "\xC3\xDC\x80\xFF";  // kept as bytes, valid GBK or not

  const SettingsForm f = fillSettingsForm(s);
  EXPECT_EQ(f.intervalText, u"4294967295");
  EXPECT_EQ(f.correctionText, u"-5");
  EXPECT_EQ(f.errorRangeText, u"10000");
  const FormCheck check = checkSettingsForm(f);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(*check.settings, s);
}

}  // namespace
}  // namespace orlaven
