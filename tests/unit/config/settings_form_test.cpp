#include "config/settings_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlaven {
namespace {

const std::u16string kInteger = u"请输入一个整数。";
const std::u16string kPositive = u"请输入一个正整数。";
const std::u16string kCorrectionRange = u"请输入一个介于 -5 和 5 之间的整数。";
const std::u16string kIntervalRange = u"请输入一个介于 0 和 4294967295 之间的整数。";
const std::u16string kIncomplete = u"请输入完整的 IP 地址。";
const std::u16string kUnusable = u"请输入一个有效的服务器 IP 地址。";

SettingsForm form(std::u16string interval, std::u16string correction) {
  SettingsForm f;
  f.primaryServer.octets = {127, 0, 5, 1};
  f.backupServer.octets = {127, 0, 5, 2};
  f.intervalText = std::move(interval);
  f.correctionText = std::move(correction);
  return f;
}

SettingsForm withPrimary(Ipv4Address address, int filled = kAddressFields) {
  SettingsForm f = form(u"30", u"0");
  f.primaryServer = address;
  f.primaryFieldsFilled = filled;
  return f;
}

SettingsForm withBackup(Ipv4Address address, int filled = kAddressFields) {
  SettingsForm f = form(u"30", u"0");
  f.backupServer = address;
  f.backupFieldsFilled = filled;
  return f;
}

struct Accepted {
  const char* what;
  SettingsForm in;
  std::uint32_t interval;
  std::int32_t correction;
};

TEST(SettingsFormTest, AcceptedFormsBecomeTheRecord) {
  const std::vector<Accepted> cases = {
      {"defaults", form(u"30", u"0"), 30, 0},
      {"interval 0", form(u"0", u"0"), 0, 0},
      {"largest interval", form(u"4294967295", u"0"), 4294967295u, 0},
      {"correction range ends", form(u"1", u"-5"), 1, -5},
      {"plus sign on the correction", form(u"1", u"+5"), 1, 5},
      {"spaces and tabs around", form(u" 45 ", u" -3\t"), 45, -3},
      {"leading zeros", form(u"000000000000060", u"-0"), 60, 0},
      {"address 1.0.0.0", withPrimary({{1, 0, 0, 0}}), 30, 0},
      {"address below multicast", withPrimary({{223, 255, 255, 255}}), 30, 0},
      {"address above multicast", withBackup({{240, 0, 0, 1}}), 30, 0},
      {"address 255.255.255.254", withBackup({{255, 255, 255, 254}}), 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FormCheck check = checkSettingsForm(c.in);
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check.settings->intervalMinutes, c.interval);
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
  SettingsForm badAddressAndInterval = form(u"x", u"0");
  badAddressAndInterval.backupServer = Ipv4Address{{0, 0, 0, 0}};
  const std::vector<Rejected> cases = {
      {"primary with blank fields", withPrimary({{0, 0, 0, 0}}, 0), 1010, kIncomplete},
      {"primary with one blank field", withPrimary({{127, 0, 0, 0}}, 3), 1010, kIncomplete},
      {"primary 0.0.0.0", withPrimary({{0, 0, 0, 0}}), 1010, kUnusable},
      {"primary 0.1.2.3", withPrimary({{0, 1, 2, 3}}), 1010, kUnusable},
      {"primary broadcast", withPrimary({{255, 255, 255, 255}}), 1010, kUnusable},
      {"primary multicast 224", withPrimary({{224, 0, 0, 1}}), 1010, kUnusable},
      {"primary multicast 239", withPrimary({{239, 255, 255, 255}}), 1010, kUnusable},
      {"backup blank", withBackup({{0, 0, 0, 0}}, 0), 1011, kIncomplete},
      {"backup 0.0.0.0", withBackup({{0, 0, 0, 0}}), 1011, kUnusable},
      {"backup multicast", withBackup({{230, 1, 2, 3}}), 1011, kUnusable},
      {"backup checked before interval", badAddressAndInterval, 1011, kUnusable},
      {"interval empty", form(u"", u"0"), 1014, kPositive},
      {"interval negative", form(u"-1", u"0"), 1014, kPositive},
      {"interval with a plus sign", form(u"+1", u"0"), 1014, kPositive},
      {"interval with letters", form(u"12a", u"0"), 1014, kPositive},
      {"interval in hex", form(u"0x10", u"0"), 1014, kPositive},
      {"interval with an inner space", form(u"1 2", u"0"), 1014, kPositive},
      {"interval in full-width digits", form(u"１２", u"0"), 1014, kPositive},
      {"interval as a fraction", form(u"1.5", u"0"), 1014, kPositive},
      {"interval blank", form(u"  ", u"0"), 1014, kPositive},
      {"interval 2^32 does not wrap to 0", form(u"4294967296", u"0"), 1014, kIntervalRange},
      {"interval far beyond 32 bits", form(u"99999999999999999999999", u"0"), 1014, kIntervalRange},
      {"interval 2^64 + 5 does not wrap to 5", form(u"18446744073709551621", u"0"), 1014,
       kIntervalRange},
      {"correction 6", form(u"30", u"6"), 1021, kCorrectionRange},
      {"correction -6", form(u"30", u"-6"), 1021, kCorrectionRange},
      {"correction 2^32 + 1 does not wrap to 1", form(u"30", u"4294967297"), 1021,
       kCorrectionRange},
      {"correction below 32 bits", form(u"30", u"-2147483649"), 1021, kCorrectionRange},
      {"correction not a number", form(u"30", u"abc"), 1021, kInteger},
      {"correction empty", form(u"30", u""), 1021, kInteger},
      {"correction sign alone", form(u"30", u"-"), 1021, kInteger},
      {"correction sign apart from digits", form(u"30", u"- 5"), 1021, kInteger},
      {"correction two signs", form(u"30", u"--5"), 1021, kInteger},
      {"interval checked before correction", form(u"x", u"9"), 1014, kPositive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FormCheck check = checkSettingsForm(c.in);
    EXPECT_FALSE(check.ok());
    EXPECT_EQ(check.error.controlId, c.control);
    EXPECT_EQ(check.error.message, c.message);
  }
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
  const FormCheck check = checkSettingsForm(f);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(*check.settings, s);
}

// The dialog never shows the error range or the password, so values that its
// own spin or edit could not hold must still be saved as read.
TEST(SettingsFormTest, UnseenValuesOutsideTheDialogsLimitsPassThrough) {
  for (const std::uint32_t range : {10001u, 20000u, 4294967295u}) {
    Settings s = defaultSettings();
    s.primaryServer.octets = {127, 0, 5, 1};
    s.backupServer.octets = {127, 0, 5, 2};
    s.errorRangeSeconds = range;
    s.exitPassword = std::string(300, 'p');  // longer than the exit dialog's edit takes
    const FormCheck check = checkSettingsForm(fillSettingsForm(s));
    ASSERT_TRUE(check.ok()) << range;
    EXPECT_EQ(*check.settings, s);
  }
}

}  // namespace
}  // namespace orlaven
