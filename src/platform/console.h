// Lines on standard output for the programs run from a command line
// (orlaven-check, and Orlaven.exe's switches): a Windows console gets UTF-16,
// which it shows whatever its code page; a file or a pipe gets bytes in the
// encoding that its reader expects.
#pragma once

#include <string_view>

namespace orlaven::platform {

// What a line becomes where standard output is no console: a file or a pipe
// (on POSIX systems always).
enum class PipedText {
  Utf8,  // for scripts and metric collectors (orlaven-check)
  Gbk,   // code page 936, as deployment tools read the system's own (Orlaven.exe)
};

// `text` and a line end ("\r\n" on Windows, "\n" elsewhere) on standard
// output, after whatever the C library's stdout still buffers. Nothing when
// the process has no standard output.
void writeOutputLine(std::u16string_view text, PipedText piped);

// `bytes` on standard output as they are, after whatever stdout still
// buffers: "\n" stays LF on every system (Windows' C library writes CR LF in
// its text mode), as metric collectors read it.
void writeOutputBytes(std::string_view bytes);

}  // namespace orlaven::platform
