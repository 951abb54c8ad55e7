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

}  // namespace orlaven::ui
