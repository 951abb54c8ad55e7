// Conversions between code page 936 (GBK), the program's text encoding, and
// Unicode. All text is held as GBK; these run only at the edges.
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

}  // namespace orlaven::platform
