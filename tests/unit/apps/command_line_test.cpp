/*
 * Runs a table of argument lists through parseCommandLine and compares the command and both option
 * flags of each result, so a refused line is checked as closely as an accepted one.
 */
#include <gtest/gtest.h>

#include "apps/rules/command_switch.h"

namespace orlaven::ui {
namespace {

TEST(CommandLine, SwitchesWithTheirOptions) {
  const struct {
    std::vector<std::u16string> args;
    // Unknown does not clear the flags: "/uninstall" with "/disable-w32time" expects Unknown yet
    // disable true, while "/quiet=1" is no match for "/quiet" and leaves quiet false.
    CommandSwitch command;
    bool quiet;
    bool disable;
  } cases[] = {
      {{}, CommandSwitch::None, false, false},
      {{u"/install"}, CommandSwitch::Install, false, false},
      {{u"/install", u"/quiet"}, CommandSwitch::Install, true, false},
      {{u"/QUIET", u"/Install"}, CommandSwitch::Install, true, false},
      {{u"/install", u"/disable-w32time", u"/quiet"}, CommandSwitch::Install, true, true},
      {{u"/uninstall", u"/quiet"}, CommandSwitch::Uninstall, true, false},
      {{u"/uninstall", u"/disable-w32time"}, CommandSwitch::Unknown, false, true},
      {{u"/settings", u"/quiet"}, CommandSwitch::Unknown, true, false},
      {{u"/quiet"},
       CommandSwitch::Unknown,
       true,
       false},  // an option alone must not start the tray program
      {{u"/disable-w32time"}, CommandSwitch::Unknown, false, true},
      {{u"/install", u"/uninstall", u"/quiet"}, CommandSwitch::Unknown, true, false},
      {{u"/install", u"/quiet=1"}, CommandSwitch::Unknown, false, false},
  };
  for (const auto& c : cases) {
    const CommandLine line = parseCommandLine(c.args);
    // Rows share argument counts, so the count narrows down a failing row without identifying it;
    // EXPECT lets the later rows still run.
    EXPECT_EQ(line.command, c.command) << c.args.size() << " arguments";
    EXPECT_EQ(line.quiet, c.quiet);
    EXPECT_EQ(line.disableW32time, c.disable);
  }
}

}  // namespace
}  // namespace orlaven::ui
