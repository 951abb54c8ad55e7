// Hands a file to the desktop's text viewer.
#pragma once

#include <string>

namespace orlaven::platform {

// Starts the system text editor (notepad.exe on Windows) on `fileName`, a bare
// name resolved in the current directory, without waiting for it. Nothing is
// reported when the editor does not start. `owner` is the window on whose
// behalf it starts (an HWND on Windows; ignored elsewhere).
void openTextViewer(const std::string& fileName, void* owner = nullptr);

}  // namespace orlaven::platform
