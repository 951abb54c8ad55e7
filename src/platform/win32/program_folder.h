// Where the running program's file is, and its folder as the current
// directory: every windowed program and the service open "Orlaven.cfg" and
// "Orlaven.log" by their bare names, beside the program.
#pragma once

#include <string>

namespace orlaven::platform {

// The full path of the executable of this process, however long; empty when
// the system cannot say.
std::wstring programPath();

// The folder that holds the executable, e.g. L"C:\\Program Files\\Orlaven"
// (L"C:\\" for a program at a drive's root: "C:" alone would mean C:'s own
// current directory); empty when unknown.
std::wstring programFolder();

// Makes programFolder() the current directory, whoever started the program
// from wherever (a service starts in the system folder). False when the
// folder is unknown or cannot be entered.
bool enterProgramFolder();

}  // namespace orlaven::platform
