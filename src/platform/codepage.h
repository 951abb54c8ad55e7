// Conversions between code page 936 (GBK), the program's text encoding, and
// Unicode: the one home of every text conversion. All text is held as GBK;
// these run only at the edges (the window boundary, terminals, XML for the
// system).
#pragma once

#include <string>
#include <string_view>

namespace orlaven::platform {

// GBK bytes to UTF-16. Malformed bytes become U+FFFD.
std::u16string gbkToUtf16(std::string_view gbk);

// UTF-16 to GBK. Characters without a GBK form become '?'.
std::string utf16ToGbk(std::u16string_view text);

// GBK bytes to UTF-8, for terminals and test messages.
std::string gbkToUtf8(std::string_view gbk);

// UTF-8 to GBK. Characters without a GBK form become '?'.
std::string utf8ToGbk(std::string_view utf8);

// UTF-8 to UTF-16. Malformed bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// ASCII text (digits, signs, names, SDDL) as UTF-16, or as a wide string for
// a Win32 call, unit for unit; a byte above 0x7F is no ASCII and becomes U+FFFD.
template <class Char>
std::basic_string<Char> asciiWidened(std::string_view ascii) {
  std::basic_string<Char> out;
  out.reserve(ascii.size());
  for (const char c : ascii) {
    out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<Char>(c) : Char(0xFFFD));
  }
  return out;
}
inline std::u16string asciiToUtf16(std::string_view ascii) {
  return asciiWidened<char16_t>(ascii);
}
inline std::wstring asciiToWide(std::string_view ascii) {
  return asciiWidened<wchar_t>(ascii);
}

}  // namespace orlaven::platform
