#include "config/archive_string.h"

#include <cstdint>
#include <vector>

#include "platform/codepage.h"

namespace orlaven {

namespace {

constexpr std::uint8_t kByteEscape = 0xFF;
constexpr std::uint16_t kWideMarker = 0xFFFE;
constexpr std::uint16_t kWordEscape = 0xFFFF;
constexpr std::uint32_t kDwordEscape = 0xFFFFFFFF;

struct Prefix {
  std::uint64_t length = 0;  // in characters
  std::size_t charSize = 1;  // 1: GBK bytes, 2: UTF-16LE units
};

// Reads the prefix; the caller checks in.ok().
Prefix readPrefix(ByteReader& in) {
  Prefix p;
  std::uint8_t b = in.u8();
  if (b < kByteEscape) {
    p.length = b;
    return p;
  }
  std::uint16_t w = in.u16le();
  if (w == kWideMarker) {
    p.charSize = 2;
    b = in.u8();
    if (b < kByteEscape) {
      p.length = b;
      return p;
    }
    w = in.u16le();
  }
  if (w < kWordEscape) {
    p.length = w;
    return p;
  }
  const std::uint32_t d = in.u32le();
  // The 64-bit form counts in 32 bits: only its low half is the length.
  p.length = d < kDwordEscape ? d : static_cast<std::uint32_t>(in.u64le());
  return p;
}

}  // namespace

void writeArchiveString(ByteWriter& out, std::string_view text) {
  const std::uint64_t n = text.size();
  if (n < kByteEscape) {
    out.u8(static_cast<std::uint8_t>(n));
  } else if (n < kWideMarker) {
    out.u8(kByteEscape);
    out.u16le(static_cast<std::uint16_t>(n));
  } else if (n < kDwordEscape) {
    out.u8(kByteEscape);
    out.u16le(kWordEscape);
    out.u32le(static_cast<std::uint32_t>(n));
  } else {
    out.u8(kByteEscape);
    out.u16le(kWordEscape);
    out.u32le(kDwordEscape);
    out.u32le(static_cast<std::uint32_t>(n));
    out.u32le(static_cast<std::uint32_t>(n >> 32));
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  out.bytes(std::span<const std::uint8_t>(data, text.size()));
}

std::optional<std::uint64_t> readArchiveStringSize(ByteReader& in) {
  const Prefix p = readPrefix(in);
  if (!in.ok()) return std::nullopt;
  return p.length * p.charSize;  // at most (2^32 - 1) x 2
}

bool readArchiveString(ByteReader& in, std::string& text) {
  text.clear();
  const Prefix p = readPrefix(in);
  if (!in.ok()) return false;

  // length x charSize must not exceed what remains; checked by division so that
  // neither the product nor an allocation can come from an absurd length.
  if (p.length > in.remaining() / p.charSize) {
    in.fail();
    return false;
  }
  const std::size_t count = static_cast<std::size_t>(p.length) * p.charSize;

  if (p.charSize == 1) {
    in.bytes(count, text);
    return in.ok();
  }

  std::vector<std::uint8_t> raw;
  in.bytes(count, raw);
  if (!in.ok()) return false;
  std::u16string wide;
  wide.reserve(static_cast<std::size_t>(p.length));
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    wide.push_back(static_cast<char16_t>(raw[i] | (raw[i + 1] << 8)));
  }
  text = platform::utf16ToGbk(wide);
  return true;
}

}  // namespace orlaven
