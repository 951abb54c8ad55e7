// The common controls the settings dialog uses (its IPv4 address fields),
// loaded when that dialog first opens: the panel, the tray and the other
// dialogs use only the system's own window classes, so an ordinary start
// maps no comctl32.dll (a megabyte resident under Wine, and its start-up).
#pragma once

namespace orlaven::ui {

// Loads comctl32.dll and registers its classes once per process. False when
// it could not: a dialog that uses them then fails to open.
bool initCommonControls();

}  // namespace orlaven::ui
