// The program's two command-line switches. Without one the program runs as
// the tray program; with one it registers or removes its logon task and ends.
#pragma once

#include <string>
#include <vector>

namespace orlaven::ui {

enum class CommandSwitch {
  None,       // no argument: the tray program
  Install,    // "/install"
  Uninstall,  // "/uninstall"
  Unknown,    // anything else, or more than one argument
};

// The switch named by the arguments after the program's name. The switches
// are matched without regard to ASCII case ("/INSTALL" is "/install").
CommandSwitch parseCommandSwitch(const std::vector<std::u16string>& args);

}  // namespace orlaven::ui
