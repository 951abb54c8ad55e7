#include "util/sha1.h"

#include <vector>

#include "util/byte_io.h"

namespace orlaven {

namespace {

constexpr std::uint32_t rotl(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

}  // namespace

// Message padded with 0x80, zeros and the bit length (64-bit big-endian) to a
// multiple of 64 bytes; each block expanded to 80 words
//   w[t] = rotl1(w[t-3] ^ w[t-8] ^ w[t-14] ^ w[t-16])
// and folded into h0..h4 in four rounds of 20 with f = Ch, Parity, Maj, Parity.
std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> message) {
  std::vector<std::uint8_t> padded(message.begin(), message.end());
  const std::uint64_t bitLength = static_cast<std::uint64_t>(message.size()) * 8;
  padded.push_back(0x80);
  while (padded.size() % 64 != 56) padded.push_back(0);
  for (int shift = 56; shift >= 0; shift -= 8)
    padded.push_back(static_cast<std::uint8_t>(bitLength >> shift));

  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  for (std::size_t block = 0; block < padded.size(); block += 64) {
    ByteReader r(std::span<const std::uint8_t>(padded).subspan(block, 64));
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = r.u32be();
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
      std::uint32_t f = 0, k = 0;
      if (t < 20) {
        f = (b & c) | (~b & d), k = 0x5A827999;
      } else if (t < 40) {
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d, k = 0xCA62C1D6;
      }
      const std::uint32_t next = rotl(a, 5) + f + e + k + w[t];
      e = d, d = c, c = rotl(b, 30), b = a, a = next;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  ByteWriter out;
  for (std::uint32_t word : h) out.u32be(word);
  std::array<std::uint8_t, 20> digest{};
  std::copy(out.data().begin(), out.data().end(), digest.begin());
  return digest;
}

}  // namespace orlaven
