#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "console.h"

namespace orlaven::check {

void printRaw(std::string_view text) {
  std::fflush(stdout);
  // Binary mode: "\n" stays LF instead of becoming CR LF.
  const int previous = _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (previous != -1) _setmode(_fileno(stdout), previous);
}

}  // namespace orlaven::check
