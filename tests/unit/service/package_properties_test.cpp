/*
 * Follows package settings from a raw command line to finished settings. textAfterSwitch takes
 * what follows a switch, splitPackageProperties cuts it at the bars into five fields, and
 * applyPackageProperties lays the non-empty fields over existing settings or refuses with an error
 * text. The last test covers the session list, which is written to text and read back.
 */
#include "service/package_properties.h"

#include <gtest/gtest.h>

#include "service/panel_end_marker.h"

namespace orlaven::service {
namespace {

TEST(PackageProperties, TheCommandLineAfterTheSwitchIsTakenRaw) {
  const std::u16string line =
      u"\"C:\\Program Files\\Orlaven\\Orlaven.exe\"  /package-configure 5|-2|1.2.3.4||a \"b|c";
  const auto rest = textAfterSwitch(line, u"/package-configure");
  ASSERT_TRUE(rest);
  const auto p = splitPackageProperties(*rest);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->interval, u"5");
  EXPECT_EQ(p->correction, u"-2");
  EXPECT_EQ(p->primary, u"1.2.3.4");
  // An empty field keeps its place between its bars, so the password is not shifted into the
  // backup's field.
  EXPECT_EQ(p->backup, u"");
  EXPECT_EQ(p->password, u"a \"b|c");  // spaces, quotes and bars stay the password's
  // The switch must match as a whole word: "/package-configured" only begins with it.
  EXPECT_FALSE(
      textAfterSwitch(u"Orlaven.exe /package-configured 1|2|3|4|5", u"/package-configure"));
  EXPECT_FALSE(textAfterSwitch(u"Orlaven.exe /install", u"/package-configure"));
  // A switch with nothing after it gives empty text, which differs from the missing result for an
  // absent switch.
  EXPECT_EQ(textAfterSwitch(u"Orlaven.exe /package-start-panels", u"/package-start-panels"), u"");
  EXPECT_FALSE(splitPackageProperties(u"1|2|3"));  // fewer than five fields
}

TEST(PackageProperties, GivenPropertiesReplaceOnlyTheirFields) {
  Settings base = defaultSettings();
  base.exitPassword = "old";
  std::u16string error;
  PackageProperties p;
  p.primary = u"198.51.100.3";
  p.interval = u"15";
  const auto s = applyPackageProperties(base, p, error);
  ASSERT_TRUE(s) << std::string(error.begin(), error.end());
  EXPECT_EQ(s->primaryServer.octets, (std::array<std::uint8_t, 4>{198, 51, 100, 3}));
  EXPECT_EQ(s->intervalMinutes, 15u);
  EXPECT_EQ(s->backupServer, base.backupServer);
  EXPECT_EQ(s->correctionSeconds, base.correctionSeconds);
  EXPECT_EQ(s->exitPassword, "old");
  // Clears the address and interval, so only the password is applied in the next call.
  p = {};
  p.password = u"设置";
  EXPECT_EQ(applyPackageProperties(base, p, error)->exitPassword, "\xC9\xE8\xD6\xC3");  // GBK
}

TEST(PackageProperties, RefusedValuesNameTheirProperty) {
  const struct {
    const char* what;
    PackageProperties p;
    const char16_t* named;
  } cases[] = {
      {"interval 0", {u"0", u"", u"", u"", u""}, u"INTERVAL"},
      {"interval with a sign", {u"+5", u"", u"", u"", u""}, u"INTERVAL"},
      {"interval beyond 32 bits", {u"4294967296", u"", u"", u"", u""}, u"INTERVAL"},
      {"correction 6", {u"", u"6", u"", u"", u""}, u"CORRECTION"},
      {"correction -6", {u"", u"-6", u"", u"", u""}, u"CORRECTION"},
      {"correction a word", {u"", u"one", u"", u"", u""}, u"CORRECTION"},
      {"primary a name", {u"", u"", u"time.example", u"", u""}, u"PRIMARYSERVER"},
      {"backup with a port", {u"", u"", u"", u"198.51.100.1:123", u""}, u"BACKUPSERVER"},
      {"password without GBK", {u"", u"", u"", u"", u"\U0001F600"}, u"EXITPASSWORD"},
      {"password of 257 bytes", {u"", u"", u"", u"", std::u16string(257, u'x')}, u"EXITPASSWORD"},
  };
  for (const auto& c : cases) {
    std::u16string error;
    EXPECT_FALSE(applyPackageProperties(defaultSettings(), c.p, error)) << c.what;
    // Position 0 means the message starts with the property's name, not merely that it contains
    // it.
    EXPECT_EQ(error.find(c.named), 0u) << c.what;
  }
}

TEST(PanelEndMarker, SessionsOncePerLineAndOddLinesSkipped) {
  EXPECT_EQ(encodeSessionList({3, 1, 3, 2}), "1\r\n2\r\n3\r\n");
  // A bare LF ends a line too, and the last line needs no ending. 99999999999 does not fit 32 bits
  // and is skipped, while 4294967295, the largest that does, is kept.
  EXPECT_EQ(decodeSessionList("1\r\n2\nx\r\n\r\n99999999999\r\n4294967295"),
            (std::vector<std::uint32_t>{1, 2, 4294967295u}));
  EXPECT_TRUE(decodeSessionList("").empty());
}

}  // namespace
}  // namespace orlaven::service
