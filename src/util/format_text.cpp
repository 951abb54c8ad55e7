#include "util/format_text.h"

#include <cstdarg>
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
  void repeat(char c, int count) {
    for (int i = 0; i < count; ++i) put(c);
  }
  // The terminating zero after what fitted.
  int finish() {
    if (capacity_ > 0) buffer_[length_ < capacity_ ? length_ : capacity_ - 1] = '\0';
    return static_cast<int>(length_);
  }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

struct Conversion {
  bool left = false;   // '-': padded on the right
  bool zeros = false;  // '0': padded with zeros between the sign and the digits
  int width = 0;
};

// One field: `sign` ("" or "-"), then `body` of `size` bytes, padded to the
// width with spaces on the left or right, or with zeros after the sign.
void field(Output& out, const Conversion& conversion, const char* sign, const char* body,
           int size) {
  int signSize = sign[0] != '\0' ? 1 : 0;
  const int pad = conversion.width > signSize + size ? conversion.width - signSize - size : 0;
  if (!conversion.left && !conversion.zeros) out.repeat(' ', pad);
  if (signSize != 0) out.put(sign[0]);
  if (!conversion.left && conversion.zeros) out.repeat('0', pad);
  for (int i = 0; i < size; ++i) out.put(body[i]);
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

enum class Length { Int, Char, Short, Long, LongLong, Size, Max, Diff };

// The next signed argument of the given length, widened.
std::intmax_t signedArgument(va_list& args, Length length) {
  switch (length) {
    case Length::Char:
      return static_cast<signed char>(va_arg(args, int));
    case Length::Short:
      return static_cast<short>(va_arg(args, int));
    case Length::Long:
      return va_arg(args, long);
    case Length::LongLong:
      return va_arg(args, long long);
    case Length::Size:
    case Length::Diff:
      return va_arg(args, std::ptrdiff_t);
    case Length::Max:
      return va_arg(args, std::intmax_t);
    case Length::Int:
      break;
  }
  return va_arg(args, int);
}

// The next unsigned argument of the given length, widened.
std::uintmax_t unsignedArgument(va_list& args, Length length) {
  switch (length) {
    case Length::Char:
      return static_cast<unsigned char>(va_arg(args, unsigned));
    case Length::Short:
      return static_cast<unsigned short>(va_arg(args, unsigned));
    case Length::Long:
      return va_arg(args, unsigned long);
    case Length::LongLong:
      return va_arg(args, unsigned long long);
    case Length::Size:
    case Length::Diff:
      return va_arg(args, std::size_t);
    case Length::Max:
      return va_arg(args, std::uintmax_t);
    case Length::Int:
      break;
  }
  return va_arg(args, unsigned);
}

}  // namespace

int formatText(char* buffer, std::size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Output out(buffer, capacity);
  int result = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.put(*p);
      continue;
    }
    ++p;
    Conversion conversion;
    for (;; ++p) {
      if (*p == '-') {
        conversion.left = true;
      } else if (*p == '0') {
        conversion.zeros = true;
      } else {
        break;
      }
    }
    if (conversion.left) conversion.zeros = false;  // as printf: '-' overrides '0'
    while (*p >= '0' && *p <= '9') conversion.width = conversion.width * 10 + (*p++ - '0');
    Length length = Length::Int;
    if (*p == 'h') {
      length = p[1] == 'h' ? Length::Char : Length::Short;
      p += length == Length::Char ? 2 : 1;
    } else if (*p == 'l') {
      length = p[1] == 'l' ? Length::LongLong : Length::Long;
      p += length == Length::LongLong ? 2 : 1;
    } else if (*p == 'z' || *p == 'j' || *p == 't') {
      length = *p == 'z' ? Length::Size : *p == 'j' ? Length::Max : Length::Diff;
      ++p;
    }
    char text[24];
    switch (*p) {
      case '%':
        out.put('%');
        break;
      case 'c': {
        const char c = static_cast<char>(va_arg(args, int));
        field(out, conversion, "", &c, 1);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        int size = 0;
        while (s[size] != '\0') ++size;
        conversion.zeros = false;
        field(out, conversion, "", s, size);
        break;
      }
      case 'd':
      case 'i': {
        const std::intmax_t value = signedArgument(args, length);
        // The magnitude without overflow, for the most negative value too.
        const std::uintmax_t magnitude =
            value < 0 ? std::uintmax_t{0} - static_cast<std::uintmax_t>(value)
                      : static_cast<std::uintmax_t>(value);
        field(out, conversion, value < 0 ? "-" : "", text, digits(magnitude, 10, false, text));
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        const std::uintmax_t value = unsignedArgument(args, length);
        const unsigned base = *p == 'u' ? 10 : 16;
        field(out, conversion, "", text, digits(value, base, *p == 'X', text));
        break;
      }
      default:
        result = -1;  // a conversion not known here (or the format's end)
        break;
    }
    if (result < 0) break;
  }
  va_end(args);
  const int length = out.finish();
  return result < 0 ? -1 : length;
}

}  // namespace orlaven
