// `Orlaven.exe /install` and `/uninstall`: register or remove the logon task
// "Orlaven" through the Task Scheduler 2.0 interfaces, and say in a message box
// what was done. Neither starts the tray program nor takes its mutex.
#pragma once

#include <optional>

namespace orlaven::ui {

// Reads the process's command line. With no argument: nothing, and the caller
// runs the tray program. Otherwise carries out the switch (an unknown one gets
// a message listing the two known ones) and gives the exit code: 0 done, 1 not.
std::optional<int> runCommandLineSwitch();

}  // namespace orlaven::ui
