#include <windows.h>
// after windows.h, which they need
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "console.h"
#include "platform/codepage.h"

namespace orlaven::check {
namespace {

// The console itself, or nothing when standard output goes to a file or pipe.
HANDLE consoleOutput() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &mode) ? out
                                                                                     : nullptr;
}

}  // namespace

void printGbkLine(std::string_view gbk) {
  if (const HANDLE console = consoleOutput()) {
    // UTF-16 shows the Chinese text whatever code page the console has.
    std::fflush(stdout);
    const std::u16string text = platform::gbkToUtf16(gbk) + u"\r\n";
    DWORD written = 0;
    WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  printLine(platform::gbkToUtf8(gbk));
}

void printRaw(std::string_view text) {
  std::fflush(stdout);
  // Binary mode: "\n" stays LF instead of becoming CR LF.
  const int previous = _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (previous != -1) _setmode(_fileno(stdout), previous);
}

}  // namespace orlaven::check
