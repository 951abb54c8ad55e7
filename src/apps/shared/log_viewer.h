// "日 志": the activity log in Notepad, for the user at the desk. An elevated
// program starts Notepad unelevated through the desktop shell; on a system
// whose ANSI code page is not GBK's (936) Notepad gets a UTF-8 copy of the
// log, made for viewing in the user's temporary folder and overwritten each
// time, since it cannot be told to read GBK. The log itself stays GBK.
#pragma once

#include <windows.h>

#include <string>

namespace orlaven::ui {

// `logPath` is the log's name or path (GBK), relative to the current directory.
// Not awaited; nothing is reported when no viewer starts.
void openLogViewer(HWND owner, const std::string& logPath);

}  // namespace orlaven::ui
