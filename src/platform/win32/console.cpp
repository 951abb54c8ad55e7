// GetConsoleMode succeeds only on a console handle, so a redirected standard
// output (a file, a pipe) takes bytes through WriteFile instead of
// WriteConsoleW, which fails there: the test that WriteConsole's documentation
// gives for output that may be redirected. A windowed program (Orlaven.exe)
// has a standard output only when its starter passed one.
#include "platform/console.h"

#include <windows.h>
// after windows.h
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/codepage.h"

namespace orlaven::platform {

void writeOutputLine(std::u16string_view text, PipedText piped) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  std::fflush(stdout);  // the lines printed through the C library come first
  const std::u16string line = std::u16string(text) + u"\r\n";
  DWORD written = 0;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, reinterpret_cast<const wchar_t*>(line.data()),
                  static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  const std::string bytes = piped == PipedText::Gbk ? utf16ToGbk(line) : utf16ToUtf8(line);
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void writeOutputBytes(std::string_view bytes) {
  std::fflush(stdout);
  // Binary mode for this write: "\n" stays LF instead of becoming CR LF.
  const int previous = _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
  if (previous != -1) _setmode(_fileno(stdout), previous);
}

}  // namespace orlaven::platform
