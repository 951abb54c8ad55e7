// UTF-8 <-> UTF-16 at the harness boundary: arguments and output are UTF-8,
// the windows speak UTF-16.
#pragma once

#include <string>

namespace harness {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

// Writes the bytes unchanged to standard output (no code-page translation), so
// the shell scripts read UTF-8 whatever Wine's console code page is.
void writeOut(const std::string& utf8);

}  // namespace harness
