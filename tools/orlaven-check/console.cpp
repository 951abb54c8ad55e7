// The tool's lines on standard output, through the platform's writer.
#include "console.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/console.h"

namespace orlaven::check {

void printGbkLine(std::string_view gbk) {
  platform::writeOutputLine(platform::gbkToUtf16(gbk), platform::PipedText::Utf8);
}

void printRaw(std::string_view text) {
  platform::writeOutputBytes(text);
}

void printLine(std::string_view text) {
  // Standard output is in text mode: on Windows "\n" reaches a file as CR LF.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace orlaven::check
