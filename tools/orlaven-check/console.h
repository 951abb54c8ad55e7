// Printing GBK lines in the terminal's own encoding.
#pragma once

#include <string_view>

namespace orlaven::check {

// One GBK line (without line end) on standard output: UTF-8 on Linux; on
// Windows UTF-16 to a console, UTF-8 to a file or pipe.
void printGbkLine(std::string_view gbk);

// One ASCII line on standard output.
void printLine(std::string_view text);

// Text whose lines already end in "\n", written as it is: LF line ends on
// every system, as metric collectors read them.
void printRaw(std::string_view text);

}  // namespace orlaven::check
