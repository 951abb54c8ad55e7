// "Orlaven.exe /settings": the settings dialog on its own, for the session
// panel's "设 置". It runs elevated (the manifest of Orlaven.exe requires an
// administrator), writes "Orlaven.cfg" beside the program on OK, and asks the
// running service to take the new settings at once.
#pragma once

namespace orlaven::ui {

// The exit code: 0 when the settings were saved (and the service, if running,
// was asked to reload), 1 when the dialog was cancelled or the service could
// not be told.
int runSettingsCommand();

}  // namespace orlaven::ui
