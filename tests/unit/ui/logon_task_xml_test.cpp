// The text side of `/install` and `/uninstall`: which switch a command line
// names, and how paths reach the task definition. The definition's structure
// is read back with a real XML parser by tests/python/check_logon_task_xml.py.
#include "ui/logon_task_xml.h"

#include <gtest/gtest.h>

#include "ui/command_switch.h"

namespace orlaven::ui {
namespace {

TEST(CommandSwitchTest, NamesTheSwitchOfTheCommandLine) {
  const struct {
    std::vector<std::u16string> args;
    CommandSwitch expected;
  } cases[] = {
      {{}, CommandSwitch::None},
      {{u"/install"}, CommandSwitch::Install},
      {{u"/INSTALL"}, CommandSwitch::Install},
      {{u"/Uninstall"}, CommandSwitch::Uninstall},
      {{u"/uninstall"}, CommandSwitch::Uninstall},
      {{u"/settings"}, CommandSwitch::Settings},
      {{u"/Settings"}, CommandSwitch::Settings},
      {{u"/settings", u"/install"}, CommandSwitch::Unknown},
      {{u"-install"}, CommandSwitch::Unknown},
      {{u"install"}, CommandSwitch::Unknown},
      {{u"/install2"}, CommandSwitch::Unknown},
      {{u"/instal"}, CommandSwitch::Unknown},
      {{u""}, CommandSwitch::Unknown},
      {{u"/install", u"/uninstall"}, CommandSwitch::Unknown},
      {{u"/ınstall"}, CommandSwitch::Unknown},  // dotless i is not I
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseCommandSwitch(c.args), c.expected) << "case with " << c.args.size() << " args";
  }
}

TEST(LogonTaskXmlTest, EscapesTheFiveMarkupCharacters) {
  EXPECT_EQ(escapeXml(R"(C:\A&B <x> "q" 'a')"),
            R"(C:\A&amp;B &lt;x&gt; &quot;q&quot; &apos;a&apos;)");
  EXPECT_EQ(escapeXml("D:\\时间同步\\Orlaven.exe"), "D:\\时间同步\\Orlaven.exe");
  EXPECT_EQ(escapeXml("&amp;"), "&amp;amp;");  // escaped once more, never taken as a reference
}

TEST(LogonTaskXmlTest, FolderIsThePathBeforeTheLastBackslash) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {R"(C:\Program Files\Orlaven\Orlaven.exe)", R"(C:\Program Files\Orlaven)"},
      {R"(C:\Orlaven.exe)", R"(C:\)"},
      {R"(\\server\share\Orlaven.exe)", R"(\\server\share)"},
      {R"(D:\a.b\c\Orlaven.exe)", R"(D:\a.b\c)"},
      {"Orlaven.exe", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(programFolder(c.path), c.folder) << c.path;
}

TEST(LogonTaskXmlTest, PathsAppearOnlyEscaped) {
  const std::string xml = logonTaskXml(R"(C:\R&D <lab>\Orlaven.exe)");
  EXPECT_NE(xml.find(R"(<Command>C:\R&amp;D &lt;lab&gt;\Orlaven.exe</Command>)"), std::string::npos)
      << xml;
  EXPECT_NE(xml.find(R"(<WorkingDirectory>C:\R&amp;D &lt;lab&gt;</WorkingDirectory>)"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("R&D"), std::string::npos);
  EXPECT_EQ(xml.find("<lab>"), std::string::npos);
}

}  // namespace
}  // namespace orlaven::ui
