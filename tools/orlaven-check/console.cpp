// What the console does the same way on every system.
#include "console.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/console.h"

namespace orlaven::check {

void printGbkLine(std::string_view gbk) {
  platform::writeOutputLine(platform::gbkToUtf16(gbk), platform::PipedText::Utf8);
}

void printLine(std::string_view text) {
  // Standard output is in text mode: on Windows "\n" reaches a file as CR LF.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace orlaven::check
