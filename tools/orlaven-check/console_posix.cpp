#include <cstdio>

#include "console.h"

namespace orlaven::check {

void printRaw(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace orlaven::check
