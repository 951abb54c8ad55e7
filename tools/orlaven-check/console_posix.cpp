#include <cstdio>
#include <string>

#include "console.h"
#include "platform/codepage.h"

namespace orlaven::check {

void printGbkLine(std::string_view gbk) {
  printLine(platform::gbkToUtf8(gbk));
}

void printRaw(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace orlaven::check
