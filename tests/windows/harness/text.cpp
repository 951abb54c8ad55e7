/*
 * Sizes each conversion with a first Win32 call, fills the string with a second, and writes output
 * through the raw handle, past stdio's buffer.
 */
#include "text.h"

#include <windows.h>

namespace harness {

std::wstring widen(const std::string& utf8) {
  // The converter fails on a source length of 0, so empty input returns early.
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  // With an explicit length no terminator is counted: L"é" gives n = 2.
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

void writeOut(const std::string& utf8) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  // The handle is null when the process has no standard output; the text is then dropped.
  if (h != nullptr && h != INVALID_HANDLE_VALUE && !utf8.empty()) {
    WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  }
}

}  // namespace harness
