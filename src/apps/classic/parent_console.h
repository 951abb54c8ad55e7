// Where /install and /uninstall write their result. Orlaven.exe is a
// windowed program: started by a script, a deployment agent or with
// "start /wait" it has the standard output it was given; typed at an
// interactive prompt it has none, and cmd.exe does not wait for it. Then the
// result goes to the prompt's console (AttachConsole(ATTACH_PARENT_PROCESS)),
// where it appears after the prompt has come back; the exit code reaches
// %ERRORLEVEL% only with "start /wait", as the guide says.
#pragma once

#include <windows.h>

namespace orlaven::ui {

// Without a standard output, makes the parent's console (opened once, kept
// for the process's life) the standard output (SetStdHandle), so that the
// result's writer reaches it; with one, or without a parent's console,
// changes nothing.
void useParentConsoleWithoutOutput();

}  // namespace orlaven::ui
