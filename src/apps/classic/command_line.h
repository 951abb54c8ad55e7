// The command-line switches of Orlaven.exe: `/install` and `/uninstall` (the
// service "Orlaven" and the session panel's logon start; the earlier versions'
// logon task "Orlaven" is removed), `/settings`. The result goes to standard
// output and, unless /quiet or nobody can see it, to a message box. None
// starts the tray program or takes its mutex.
#pragma once

#include <optional>

namespace orlaven::ui {

// Reads the process's command line. With no argument: nothing, and the caller
// runs the tray program. Otherwise carries out the switch (an unknown one gets
// a message listing the two known ones) and gives the exit code: 0 done, 1 not.
std::optional<int> runCommandLineSwitch();

}  // namespace orlaven::ui
