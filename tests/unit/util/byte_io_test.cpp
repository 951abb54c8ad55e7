// The explicit-endian reader and writer against one hand-written byte array:
// every read checked, and what an overrun leaves behind.
#include "util/byte_io.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orlaven {
namespace {

// Offsets: 0 u8 | 1-2 u16le | 3-6 u32le | 7-10 u32be | 11-18 u64le | 19-21 bytes
constexpr std::array<std::uint8_t, 22> kRecord{
    0xA5,                                            // u8          0xA5
    0x34, 0x12,                                      // u16le       0x1234
    0x78, 0x56, 0x34, 0x12,                          // u32le       0x12345678
    0x12, 0x34, 0x56, 0x78,                          // u32be       0x12345678
    0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01,  // u64le       0x0123456789ABCDEF
    'a',  'b',  'c',                                 // three bytes "abc"
};

TEST(ByteReader, ReadsEveryWidthInItsOwnByteOrder) {
  ByteReader in(kRecord);
  EXPECT_EQ(in.u8(), 0xA5);
  EXPECT_EQ(in.position(), 1u);
  EXPECT_EQ(in.u16le(), 0x1234);
  EXPECT_EQ(in.u32le(), 0x12345678u);
  EXPECT_EQ(in.u32be(), 0x12345678u);
  EXPECT_EQ(in.u64le(), 0x0123456789ABCDEFull);
  EXPECT_EQ(in.remaining(), 3u);
  std::string text;
  in.bytes(3, text);
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(in.ok());
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_EQ(in.position(), kRecord.size());
}

TEST(ByteReader, TheHighBitOfEveryByteSurvives) {
  const std::uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0x80, 0x00, 0x00, 0x01};
  ByteReader in(ones);
  EXPECT_EQ(in.u64le(), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(in.u32be(), 0x80000001u);
  EXPECT_TRUE(in.ok());
}

TEST(ByteReader, AnOverrunSticksAndEveryLaterReadIsZero) {
  // Three bytes left at offset 19: a four-byte read does not fit.
  ByteReader in(kRecord);
  std::vector<std::uint8_t> skipped;
  in.bytes(19, skipped);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(in.u32le(), 0u);
  EXPECT_FALSE(in.ok());
  EXPECT_EQ(in.position(), 19u);  // the failed read took nothing
  EXPECT_EQ(in.remaining(), 0u);
  // Reads that would fit the bytes still there give nothing now.
  EXPECT_EQ(in.u8(), 0u);
  EXPECT_EQ(in.u16le(), 0u);
  std::string text = "kept?";
  in.bytes(1, text);
  EXPECT_EQ(text, "");  // cleared, not filled
  EXPECT_FALSE(in.ok());
}

TEST(ByteReader, AnOverlongByteRunLeavesItsTargetEmpty) {
  ByteReader in(kRecord);
  std::vector<std::uint8_t> out{1, 2, 3};
  in.bytes(kRecord.size() + 1, out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(in.ok());
  // Exactly what is there is no overrun.
  ByteReader whole(kRecord);
  whole.bytes(kRecord.size(), out);
  EXPECT_TRUE(whole.ok());
  EXPECT_EQ(out.size(), kRecord.size());
}

TEST(ByteReader, AnEmptyInputFailsTheFirstRead) {
  ByteReader in(std::span<const std::uint8_t>{});
  EXPECT_TRUE(in.ok());
  EXPECT_EQ(in.u8(), 0u);
  EXPECT_FALSE(in.ok());
}

TEST(ByteReader, FailMakesTheReaderNotOkForGood) {
  ByteReader in(kRecord);
  EXPECT_EQ(in.u8(), 0xA5);
  in.fail();
  EXPECT_FALSE(in.ok());
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_EQ(in.u16le(), 0u);  // the bytes are there, but nothing more is read
  EXPECT_FALSE(in.ok());
}

TEST(ByteWriter, WritesTheSameArrayTheReaderReads) {
  ByteWriter out;
  out.u8(0xA5);
  out.u16le(0x1234);
  out.u32le(0x12345678u);
  out.u32be(0x12345678u);
  // No u64le writer: the 64-bit field as its two little-endian halves.
  out.u32le(0x89ABCDEFu);
  out.u32le(0x01234567u);
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  out.bytes(abc);
  EXPECT_EQ(out.data(), std::vector<std::uint8_t>(kRecord.begin(), kRecord.end()));
  const std::vector<std::uint8_t> taken = out.take();
  EXPECT_EQ(taken.size(), kRecord.size());
}

}  // namespace
}  // namespace orlaven
