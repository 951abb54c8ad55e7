// formatText on an arbitrary format with arbitrary arguments: it never writes
// past the buffer's capacity, always ends what it wrote with a zero, and a text
// it accepts is the C library's snprintf's, byte for byte (the reference is
// asked one conversion at a time, with an argument of the type the conversion
// reads: formatText accepts a conversion only for an argument of that size).
//
// Input: one byte of capacity, one byte of argument count (at most 16), the
// arguments (a kind byte: an int of 4 bytes, a long long of 8, a text of a
// length byte and its bytes, or a null text), then the format.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "util/format_text.h"

namespace {

struct Argument {
  enum Kind { Int, LongLong, Text, NullText } kind = Int;
  std::int64_t value = 0;
  std::string text;
};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint64_t bytes(int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | byte();
    return value;
  }
  std::string rest() {
    std::string text(reinterpret_cast<const char*>(data_) + at_, size_ - at_);
    at_ = size_;
    return text;
  }
  std::string take(std::size_t count) {
    std::string text;
    while (count-- > 0 && at_ < size_) text += static_cast<char>(data_[at_++]);
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The length of the conversion whose '%' is at format[0], read as the C
// library would read one that formatText accepted: flags, width and length
// modifier, then the conversion character.
std::size_t conversionLength(const char* format) {
  std::size_t n = 1;
  while (std::strchr("-0123456789hlzjt", format[n]) != nullptr && format[n] != '\0') ++n;
  return n + 1;
}

// snprintf's text for the whole format, one conversion (with the literal text
// before it) at a time.
std::string reference(const std::string& format, const std::vector<Argument>& arguments) {
  std::string out;
  std::size_t next = 0;
  std::size_t start = 0;
  const char* f = format.c_str();
  for (std::size_t at = 0; f[at] != '\0'; ++at) {
    if (f[at] != '%') continue;
    const std::size_t end = at + conversionLength(f + at);
    if (f[end - 1] == '%') {
      at = end - 1;
      continue;  // "%%": literal text for the next piece
    }
    const std::string piece(f + start, end - start);
    char text[8192];
    const Argument& a = arguments.at(next++);
    int written = -1;
    // The piece is a format formatText accepted with this argument.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
    if (a.kind == Argument::Int) {
      written = std::snprintf(text, sizeof text, piece.c_str(), static_cast<int>(a.value));
    } else if (a.kind == Argument::LongLong) {
      written = std::snprintf(text, sizeof text, piece.c_str(), static_cast<long long>(a.value));
    } else {
      written = std::snprintf(text, sizeof text, piece.c_str(), a.text.c_str());
    }
#pragma clang diagnostic pop
    FUZZ_CHECK(written >= 0 && static_cast<std::size_t>(written) < sizeof text);
    out.append(text, static_cast<std::size_t>(written));
    start = end;
    at = end - 1;
  }
  // The literal rest, "%%" included.
  char text[8192];
  const std::string piece(f + start);
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
  const int written = std::snprintf(text, sizeof text, piece.c_str(), 0);
#pragma clang diagnostic pop
  FUZZ_CHECK(written >= 0 && static_cast<std::size_t>(written) < sizeof text);
  out.append(text, static_cast<std::size_t>(written));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlaven;
  Input input(data, size);
  const std::size_t capacity = input.byte();
  const std::size_t count = input.byte() % 17;
  std::vector<Argument> arguments(count);
  for (Argument& a : arguments) {
    a.kind = static_cast<Argument::Kind>(input.byte() % 4);
    if (a.kind == Argument::Int) {
      a.value = static_cast<std::int32_t>(input.bytes(4));
    } else if (a.kind == Argument::LongLong) {
      a.value = static_cast<std::int64_t>(input.bytes(8));
    } else if (a.kind == Argument::Text) {
      a.text = input.take(input.byte());
      a.text.resize(std::strlen(a.text.c_str()));  // up to its first zero
    }
  }
  const std::string format = input.rest();

  std::vector<FormatArgument> typed;
  for (const Argument& a : arguments) {
    if (a.kind == Argument::Int) {
      typed.push_back(format_text_detail::argument(static_cast<int>(a.value)));
    } else if (a.kind == Argument::LongLong) {
      typed.push_back(format_text_detail::argument(static_cast<long long>(a.value)));
    } else {
      typed.push_back(format_text_detail::argument(
          a.kind == Argument::Text ? a.text.c_str() : static_cast<const char*>(nullptr)));
    }
  }
  // Exactly `capacity` bytes, so the address sanitizer sees a byte past them.
  std::unique_ptr<char[]> buffer(capacity > 0 ? new char[capacity] : nullptr);
  if (capacity > 0) std::memset(buffer.get(), '#', capacity);
  const int written =
      formatTextWith(buffer.get(), capacity, format.c_str(), typed.data(), typed.size());
  FUZZ_CHECK(written >= -1);
  if (capacity > 0) FUZZ_CHECK(std::memchr(buffer.get(), '\0', capacity) != nullptr);
  if (written < 0) return 0;

  const std::string expected = reference(format, arguments);
  FUZZ_CHECK(static_cast<std::size_t>(written) == expected.size());
  if (capacity > 0) {
    const std::size_t kept = expected.size() < capacity ? expected.size() : capacity - 1;
    FUZZ_CHECK(std::memcmp(buffer.get(), expected.data(), kept) == 0);
    FUZZ_CHECK(buffer[kept] == '\0');
  }
  return 0;
}
