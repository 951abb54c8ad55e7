// Code page 936 conversions with iconv. glibc's "GBK" table is code page 936
// (0x80 included, as the euro sign); malformed or unmappable input is replaced
// one character at a time, the same way as in the Windows build.
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <functional>
#include <utility>

namespace orlaven::platform {
namespace {

constexpr const char* kGbk = "GBK";
constexpr const char* kUtf16 = "UTF-16LE";
constexpr const char* kUtf8 = "UTF-8";

// How many input bytes a bad sequence spans, and what goes out in its place.
using BadSequence = std::function<std::pair<std::size_t, std::string>(std::string_view rest)>;

// Runs iconv over all of `in`. Empty when the conversion is not available.
std::string convert(const char* from, const char* to, std::string_view in,
                    const BadSequence& onBad) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string input(in);
  std::string out;
  char* inPtr = input.data();
  std::size_t inLeft = input.size();
  char chunk[1024];
  while (inLeft > 0) {
    char* outPtr = chunk;
    std::size_t outLeft = sizeof chunk;
    const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno != EILSEQ && errno != EINVAL) break;
    auto [skip, replacement] = onBad(std::string_view(inPtr, inLeft));
    if (skip == 0) skip = 1;
    if (skip > inLeft) skip = inLeft;
    out += replacement;
    inPtr += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

// A bad GBK sequence: a lead byte with a byte from the trail range behind it
// is one undefined character (two bytes); anything else is one bad byte.
std::pair<std::size_t, std::string> badGbk(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  std::size_t span = 1;
  if (lead >= 0x81 && lead <= 0xFE && rest.size() >= 2) {
    const auto trail = static_cast<unsigned char>(rest[1]);
    if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) span = 2;
  }
  return {span, std::string("\xFD\xFF", 2)};  // U+FFFD, little-endian
}

// A UTF-16LE unit (or surrogate pair) without a GBK form.
std::pair<std::size_t, std::string> badUtf16(std::string_view rest) {
  if (rest.size() < 2) return {rest.size(), "?"};
  const unsigned unit =
      static_cast<unsigned char>(rest[0]) | (static_cast<unsigned char>(rest[1]) << 8);
  if (unit >= 0xD800 && unit <= 0xDBFF && rest.size() >= 4) {
    const unsigned next =
        static_cast<unsigned char>(rest[2]) | (static_cast<unsigned char>(rest[3]) << 8);
    if (next >= 0xDC00 && next <= 0xDFFF) return {4, "?"};
  }
  return {2, "?"};
}

// A lone surrogate on the way to UTF-8 becomes U+FFFD.
std::pair<std::size_t, std::string> badSurrogate(std::string_view rest) {
  return {rest.size() < 2 ? rest.size() : 2, "\xEF\xBF\xBD"};
}

// A malformed UTF-8 byte becomes U+FFFD (which then has no GBK form).
std::pair<std::size_t, std::string> badUtf8(std::string_view) {
  return {1, std::string("\xFD\xFF", 2)};
}

std::string utf16Bytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::u16string utf16FromBytes(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}

}  // namespace

std::u16string gbkToUtf16(std::string_view gbk) {
  return utf16FromBytes(convert(kGbk, kUtf16, gbk, badGbk));
}

std::string utf16ToGbk(std::u16string_view text) {
  return convert(kUtf16, kGbk, utf16Bytes(text), badUtf16);
}

std::string gbkToUtf8(std::string_view gbk) {
  // Nothing can go wrong after the GBK step: every UTF-16 unit it yields is valid.
  return convert(kUtf16, kUtf8, utf16Bytes(gbkToUtf16(gbk)), badUtf16);
}

std::string utf8ToGbk(std::string_view utf8) {
  return utf16ToGbk(utf8ToUtf16(utf8));
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  return utf16FromBytes(convert(kUtf8, kUtf16, utf8, badUtf8));
}

std::string utf16ToUtf8(std::u16string_view text) {
  return convert(kUtf16, kUtf8, utf16Bytes(text), badSurrogate);
}

}  // namespace orlaven::platform
