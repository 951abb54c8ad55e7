// The steps that bring the program up, each on the user-interface thread.
#pragma once

#include <windows.h>

#include <string>

#include "config/settings.h"
#include "platform/win32/handles.h"

namespace orlaven::ui {

// Takes the machine-wide single-instance mutex "Global\ORLAVEN" into `mutex`.
// False when another engine (the classic program or the service) holds it; a
// stranger's object under that name is refused, said in the log, and this
// instance runs (true, with no handle).
bool takeSingleInstance(platform::KernelHandle& mutex);

// Takes the session panel's mutex "Local\\OrlavenPanel.<desktop>" into
// `mutex`: one panel per session and desktop (a session's users work on the
// desktop "Default"; a panel elsewhere could not be seen there). False when
// another panel holds it.
bool takeSessionPanelInstance(platform::KernelHandle& mutex);

// Whether a session panel holds that mutex now.
bool sessionPanelRunning();

// The registered message "Orlaven.ShowSessionPanel": a panel that gets it
// restores itself from the tray and comes to the front.
UINT sessionPanelShowMessage();

// Asks the panel already running on this desktop to show itself (a second
// start of the session panel, or Orlaven.exe while the service runs). The
// message is posted to every top-level window; only the panels act on it.
void showRunningSessionPanel();

// Moves `panel` so that its outer bottom-right corner lies on the bottom-right
// corner of the primary display's work area, and makes it top-most.
void placePanel(HWND panel);

// Loads the settings store from "Orlaven.cfg", showing the settings dialog
// first when the file is missing (after writing the defaults into it, a failure
// of which is reported like any save). A file that is there but cannot be
// opened is tried again for about 2 s; if it stays held, that is said in a
// message box and the result is false: the program ends, the file untouched.
// A file that opens but cannot be read whole is reported, then the dialog opens
// with the defaults; if it is cancelled, or the file still cannot be read, the
// store gets the defaults and the file is left as it is. When true, the store
// is never all zero.
bool loadSettingsAtStart(HWND panel, SettingsStore& store);

// Enables SeSystemtimePrivilege in the process token, which stays open in
// `token`. False when the token cannot be opened or the privilege is not held.
bool enableTimePrivilege(platform::KernelHandle& token);

}  // namespace orlaven::ui
