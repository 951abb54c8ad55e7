#include "platform/console.h"

#include <cstdio>
#include <string>

#include "platform/codepage.h"

namespace orlaven::platform {

void writeOutputLine(std::u16string_view text, PipedText piped) {
  const std::string line = (piped == PipedText::Gbk ? utf16ToGbk(text) : utf16ToUtf8(text)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void writeOutputBytes(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

}  // namespace orlaven::platform
