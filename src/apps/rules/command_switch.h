// The program's command-line switches. Without one the program runs as the
// tray program; with one it does what the switch names and ends.
#pragma once

#include <string>
#include <vector>

namespace orlaven::ui {

enum class CommandSwitch {
  None,       // no argument: the tray program
  Install,    // "/install"
  Uninstall,  // "/uninstall"
  Settings,   // "/settings": the settings dialog alone, for the session panel's "设 置"
  Unknown,    // anything else, or more than one argument
};

// The switch named by the arguments after the program's name. The switches
// are matched without regard to ASCII case ("/INSTALL" is "/install").
CommandSwitch parseCommandSwitch(const std::vector<std::u16string>& args);

// The switch with its options, in any order: "/quiet" (with /install or
// /uninstall: no message box, the result on standard output only) and
// "/disable-w32time" (with /install: stop and disable the Windows Time
// service). An option with any other switch, or alone, makes it Unknown.
struct CommandLine {
  CommandSwitch command = CommandSwitch::None;
  bool quiet = false;
  bool disableW32time = false;
};
CommandLine parseCommandLine(const std::vector<std::u16string>& args);

}  // namespace orlaven::ui
