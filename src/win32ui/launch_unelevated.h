// Starting a program with the user's own (unelevated) token from an elevated
// process: the desktop shell, which runs unelevated in the user's session, is
// asked to start it (IShellWindows -> the desktop's folder view ->
// IShellDispatch2::ShellExecute), so the program becomes a child of the shell
// with the shell's token. The documented way; a token taken from the shell's
// process would need rights this program does not ask for.
#pragma once

#include <string>

namespace orlaven::ui {

// Asks the desktop shell to open `program` with `arguments` in `directory`,
// shown normally. Not awaited. False when there is no desktop shell to ask
// (no interactive session, Explorer not running) or it refused; the caller then
// decides what else to do. Loads COM for the call only (ole32 and oleaut32
// are not loaded at start).
bool launchUnelevated(const std::wstring& program, const std::wstring& arguments,
                      const std::wstring& directory);

}  // namespace orlaven::ui
