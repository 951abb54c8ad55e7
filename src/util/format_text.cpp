#include "util/format_text.h"

#include <climits>
#include <cstdint>

namespace orlaven {
namespace {

// Appends to the caller's buffer, counting every byte even past its end.
class Output {
 public:
  Output(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  void put(char c) {
    if (length_ + 1 < capacity_) buffer_[length_] = c;
    ++length_;
  }
  void repeat(char c, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) put(c);
  }
  // The terminating zero after what fitted; the whole text's length.
  std::size_t finish() {
    if (capacity_ > 0) buffer_[length_ < capacity_ ? length_ : capacity_ - 1] = '\0';
    return length_;
  }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

// One field: `sign` ("" or "-"), then `body` of `size` bytes, padded to the
// width with spaces on the left or right, or with zeros after the sign.
void field(Output& out, const format_text_detail::Spec& conversion, const char* sign,
           const char* body, std::size_t size) {
  const std::size_t signSize = sign[0] != '\0' ? 1 : 0;
  const auto width = static_cast<std::size_t>(conversion.width);  // at most kMaxFormatFieldWidth
  const std::size_t pad = width > signSize + size ? width - signSize - size : 0;
  if (!conversion.left && !conversion.zeros) out.repeat(' ', pad);
  if (signSize != 0) out.put(sign[0]);
  if (!conversion.left && conversion.zeros) out.repeat('0', pad);
  for (std::size_t i = 0; i < size; ++i) out.put(body[i]);
  if (conversion.left) out.repeat(' ', pad);
}

// The digits of `value` in `base` (10 or 16), most significant first.
int digits(std::uintmax_t value, unsigned base, bool upper, char (&text)[24]) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char reversed[24];
  int count = 0;
  do {
    reversed[count++] = symbols[value % base];
    value /= base;
  } while (value != 0);
  for (int i = 0; i < count; ++i) text[i] = reversed[count - 1 - i];
  return count;
}

// The low `width` bits of `bits`, as an unsigned or a sign-extended value.
std::uintmax_t lowBits(std::uintmax_t bits, unsigned width) {
  if (width >= sizeof bits * CHAR_BIT) return bits;
  return bits & ((std::uintmax_t{1} << width) - 1);
}
std::intmax_t lowBitsSigned(std::uintmax_t bits, unsigned width) {
  std::uintmax_t value = lowBits(bits, width);
  if (width < sizeof bits * CHAR_BIT && (value >> (width - 1)) != 0) {
    value |= ~((std::uintmax_t{1} << width) - 1);
  }
  return static_cast<std::intmax_t>(value);  // modulo 2^N, the bits as they are
}

// The bits the conversion reads: the argument's own (its size checked against
// the length modifier), narrowed for hh and h as printf narrows the promoted
// int it reads.
unsigned conversionBits(const FormatArgument& argument, format_text_detail::Length length) {
  if (length == format_text_detail::Length::Char) return CHAR_BIT;
  if (length == format_text_detail::Length::Short) return sizeof(short) * CHAR_BIT;
  return argument.bytes * CHAR_BIT;
}

}  // namespace

int formatTextWith(char* buffer, std::size_t capacity, const char* format,
                   const FormatArgument* arguments, std::size_t count) {
  Output out(buffer, capacity);
  std::size_t next = 0;
  bool refused = false;
  for (std::size_t at = 0; format[at] != '\0' && !refused; ++at) {
    if (format[at] != '%') {
      out.put(format[at]);
      continue;
    }
    format_text_detail::Spec spec;
    const std::size_t end = format_text_detail::readSpec(format, at + 1, spec);
    if (end == 0) {
      refused = true;  // a conversion not known here (or the format's end)
      break;
    }
    at = end - 1;
    if (spec.conversion == '%') {
      out.put('%');
      continue;
    }
    if (next == count) {
      refused = true;
      break;
    }
    const FormatArgument& argument = arguments[next++];
    if (!format_text_detail::takes(spec, argument.kind, argument.bytes)) {
      refused = true;
      break;
    }
    char text[24];
    switch (spec.conversion) {
      case 'c': {
        const char c = static_cast<char>(argument.bits);
        field(out, spec, "", &c, 1);
        break;
      }
      case 's': {
        const char* s = argument.text;
        if (s == nullptr) {
          refused = true;
          break;
        }
        std::size_t size = 0;
        while (s[size] != '\0') ++size;
        field(out, spec, "", s, size);
        break;
      }
      case 'd':
      case 'i': {
        const std::intmax_t value =
            lowBitsSigned(argument.bits, conversionBits(argument, spec.length));
        // The magnitude without overflow, for the most negative value too.
        const std::uintmax_t magnitude =
            value < 0 ? std::uintmax_t{0} - static_cast<std::uintmax_t>(value)
                      : static_cast<std::uintmax_t>(value);
        field(out, spec, value < 0 ? "-" : "", text,
              static_cast<std::size_t>(digits(magnitude, 10, false, text)));
        break;
      }
      default: {  // u x X
        const std::uintmax_t value = lowBits(argument.bits, conversionBits(argument, spec.length));
        const unsigned base = spec.conversion == 'u' ? 10 : 16;
        field(out, spec, "", text,
              static_cast<std::size_t>(digits(value, base, spec.conversion == 'X', text)));
        break;
      }
    }
  }
  // Every argument taken, as the compile-time check demands of a literal.
  if (next != count) refused = true;
  const std::size_t length = out.finish();
  return refused || length > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(length);
}

}  // namespace orlaven
