// Code page 936 conversions with MultiByteToWideChar and WideCharToMultiByte.
// Text that converts cleanly goes in one call; otherwise it is converted one
// character at a time, so that each bad sequence is replaced on its own, the
// same way as in the POSIX build.
#include "platform/codepage.h"

#include <windows.h>

namespace orlaven::platform {
namespace {

constexpr UINT kGbk = 936;

bool isLead(unsigned char b) {
  return b >= 0x81 && b <= 0xFE;
}
bool isTrail(unsigned char b) {
  return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// Strict conversion of GBK bytes; false when any of them is malformed or undefined.
bool gbkStrict(std::string_view gbk, std::u16string& out) {
  const int n = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(),
                                    static_cast<int>(gbk.size()), nullptr, 0);
  if (n <= 0) return false;
  // Windows' wchar_t is a UTF-16 unit: the conversion writes into `out` itself.
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()),
                      reinterpret_cast<wchar_t*>(out.data() + at), n);
  return true;
}

// Conversion to GBK; false when a character has no GBK form.
bool gbkFromWide(std::u16string_view text, std::string& out) {
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int len = static_cast<int>(text.size());
  BOOL usedDefault = FALSE;
  const int n =
      WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, len, nullptr, 0, "?", &usedDefault);
  if (n <= 0 || usedDefault) return false;
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, len, bytes.data(), n, "?", &usedDefault);
  if (usedDefault) return false;
  out += bytes;
  return true;
}

}  // namespace

std::u16string gbkToUtf16(std::string_view gbk) {
  std::u16string out;
  // 0xFF is no GBK byte, though the system table maps it to a private-use character.
  if (gbk.empty() || (gbk.find('\xFF') == std::string_view::npos && gbkStrict(gbk, out)))
    return out;
  out.clear();
  for (std::size_t i = 0; i < gbk.size();) {
    const auto lead = static_cast<unsigned char>(gbk[i]);
    // A lead byte with a byte from the trail range behind it is one character.
    const std::size_t span =
        isLead(lead) && i + 1 < gbk.size() && isTrail(static_cast<unsigned char>(gbk[i + 1])) ? 2
                                                                                              : 1;
    const bool lonelyLead = span == 1 && isLead(lead);
    if (lead == 0xFF || lonelyLead || !gbkStrict(gbk.substr(i, span), out))
      out.push_back(u'\uFFFD');
    i += span;
  }
  return out;
}

std::string utf16ToGbk(std::u16string_view text) {
  std::string out;
  if (text.empty() || gbkFromWide(text, out)) return out;
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const char16_t unit = text[i];
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    const std::size_t span = pair ? 2 : 1;
    const bool loneSurrogate = !pair && unit >= 0xD800 && unit <= 0xDFFF;
    if (loneSurrogate || !gbkFromWide(text.substr(i, span), out)) out.push_back('?');
    i += span;
  }
  return out;
}

std::string gbkToUtf8(std::string_view gbk) {
  return utf16ToUtf8(gbkToUtf16(gbk));
}

std::string utf8ToGbk(std::string_view utf8) {
  // Malformed UTF-8 becomes U+FFFD on the way, which then has no GBK form.
  return utf16ToGbk(utf8ToUtf16(utf8));
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  // Without MB_ERR_INVALID_CHARS each malformed sequence becomes U+FFFD.
  const int len = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  // A lone surrogate becomes U+FFFD (the flag-less conversion's documented form).
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int len = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, len, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace orlaven::platform
