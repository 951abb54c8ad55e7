// Explicit-endian readers and writers for wire formats and file records. A
// reader that runs past its end turns not-ok and stays so; every value read
// after that is zero, so a decoder checks ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orlaven {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }

  // Turns the reader not-ok for good, as an overrun does: for a decoder that
  // finds what it read impossible (a length beyond what remains), so the
  // caller's single ok() check sees the failure.
  void fail() { ok_ = false; }
  std::size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
  std::size_t position() const { return pos_; }

  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
  std::uint16_t u16le() { return static_cast<std::uint16_t>(take(2, false)); }
  std::uint32_t u32le() { return static_cast<std::uint32_t>(take(4, false)); }
  std::uint64_t u64le() { return take(8, false); }
  std::uint32_t u32be() { return static_cast<std::uint32_t>(take(4, true)); }

  // Copies `count` bytes into `out` (replacing its content); on overrun `out`
  // is left empty.
  template <typename Container>
  void bytes(std::size_t count, Container& out) {
    out.clear();
    if (!ok_ || bytes_.size() - pos_ < count) {
      ok_ = false;
      return;
    }
    out.assign(bytes_.begin() + pos_, bytes_.begin() + pos_ + count);
    pos_ += count;
  }

 private:
  std::uint64_t take(std::size_t width, bool bigEndian = false) {
    if (!ok_ || bytes_.size() - pos_ < width) {
      ok_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::uint64_t byte = bytes_[pos_ + i];
      value |= bigEndian ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
    }
    pos_ += width;
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

class ByteWriter {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16le(std::uint16_t v) { put(v, 2, false); }
  void u32le(std::uint32_t v) { put(v, 4, false); }
  void u32be(std::uint32_t v) { put(v, 4, true); }
  void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

  const std::vector<std::uint8_t>& data() const { return out_; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  void put(std::uint64_t v, std::size_t width, bool bigEndian) {
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
      out_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }
  std::vector<std::uint8_t> out_;
};

}  // namespace orlaven
