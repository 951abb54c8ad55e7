// Win32's wide strings hold UTF-16 in wchar_t units, so the program's UTF-16
// text (char16_t) passes to and from the W functions unit for unit: no
// conversion, only a change of the unit's type. GBK becomes UTF-16 in
// platform/codepage.h alone.
#pragma once

#include <string>
#include <string_view>

namespace orlaven::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t is a UTF-16 unit");

// The text, NUL-terminated, for a W function; valid while `text` lives and is unchanged.
inline const wchar_t* wideChars(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A copy as a wide string, and back.
inline std::wstring wideString(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}
inline std::u16string utf16String(std::wstring_view text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

}  // namespace orlaven::platform
