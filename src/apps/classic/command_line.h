// The dispatcher of Orlaven.exe's command-line switches: `/install` and
// `/uninstall` (installer.h: the service "Orlaven" and the session panel's
// logon start; old_logon_task.h: the earlier versions' logon task goes),
// `/settings` (settings_command.h). The result goes to standard output and,
// unless /quiet or nobody can see it, to a message box (command_report.h).
// None starts the tray program or takes its mutex.
#pragma once

#include <optional>

namespace orlaven::ui {

// Reads the process's command line. With no argument: nothing, and the caller
// runs the tray program. Otherwise carries out the switch (an unknown one gets
// a message listing the two known ones) and gives the exit code: 0 done, 1 not.
std::optional<int> runCommandLineSwitch();

}  // namespace orlaven::ui
