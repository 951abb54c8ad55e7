// The logon task "Orlaven" that earlier versions registered with the task
// scheduler to start the tray program; /install and /uninstall remove it.
#pragma once

#include <string>

namespace orlaven::ui {

// Removes the earlier versions' logon task, if there is one. COM is loaded
// for this alone. A line for the report (ending in "\n"), empty when there
// was no task.
std::wstring removeOldLogonTask();

}  // namespace orlaven::ui
