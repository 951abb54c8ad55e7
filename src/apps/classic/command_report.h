// How Orlaven.exe's command-line switches report their result: always on
// standard output, and in a message box when someone can see it.
#pragma once

#include <windows.h>

#include <string>

namespace orlaven::ui {

// `text` on standard output (GBK, the system's code page 936, to a file or a
// pipe; a console gets it as UTF-16), and in a message box with `icon`
// (MB_ICONINFORMATION, MB_ICONWARNING, MB_ICONERROR) only when someone can see
// it: never when `quiet` (/quiet), nor when the window station is invisible
// (a service, SYSTEM at startup, a deployment agent), where a box would wait
// for ever. Gives back `exitCode`.
int reportResult(const std::wstring& text, UINT icon, int exitCode, bool quiet);

}  // namespace orlaven::ui
