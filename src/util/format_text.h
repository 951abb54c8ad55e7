// printf's integer and text conversions, into a caller's buffer, without the C
// library's printf family: on Windows that family brings its floating-point
// formatting along (about 25 KB of every program), and no line here prints a
// floating-point number.
//
// A literal format is checked at compile time against the conversions known
// here and against its arguments (their number, and each one's kind and size
// after the default promotions, as printf reads them): a format that would be
// refused at run time does not compile. The arguments travel as typed values,
// not through a C variadic list, so a format read at run time
// (formatTextAtRunTime) that does not match its arguments is refused too,
// never read past them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace orlaven {

// The widest field a conversion may ask for, in bytes: wider than any line
// this program writes, and small enough that a field can neither overflow the
// width's int nor take long to pad.
inline constexpr int kMaxFormatFieldWidth = 4096;

// One argument as formatText reads it: an integer of `bytes` bytes after the
// default promotions (its bits in `bits`, sign-extended when signed), or a
// zero-terminated text.
struct FormatArgument {
  enum class Kind : unsigned char { Integer, Text };
  Kind kind = Kind::Integer;
  unsigned char bytes = 0;
  std::uintmax_t bits = 0;
  const char* text = nullptr;
};

namespace format_text_detail {

enum class Length : unsigned char { Int, Char, Short, Long, LongLong, Size, Max, Diff };

// One conversion after its '%'.
struct Spec {
  bool left = false;   // '-': padded on the right
  bool zeros = false;  // '0': padded with zeros between the sign and the digits
  int width = 0;
  Length length = Length::Int;
  char conversion = '\0';  // one of d i u x X c s %
};

// Reads the conversion whose '%' is at format[at - 1] into `spec` and returns
// the index after it, or 0 for one not known here: precision, '*', the flags
// '+', ' ', '#', a width above kMaxFormatFieldWidth, a length modifier on %c,
// %s or %%, the flag '0' on %c or %s, a conversion other than d i u x X c s %,
// or the format's end.
constexpr std::size_t readSpec(const char* format, std::size_t at, Spec& spec) {
  for (;; ++at) {
    if (format[at] == '-') {
      spec.left = true;
    } else if (format[at] == '0') {
      spec.zeros = true;
    } else {
      break;
    }
  }
  const bool zeroFlag = spec.zeros;
  if (spec.left) spec.zeros = false;  // as printf: '-' overrides '0'
  while (format[at] >= '0' && format[at] <= '9') {
    spec.width = spec.width * 10 + (format[at++] - '0');
    if (spec.width > kMaxFormatFieldWidth) return 0;  // before it can overflow
  }
  const char c = format[at];
  if (c == 'h') {
    spec.length = format[at + 1] == 'h' ? Length::Char : Length::Short;
    at += spec.length == Length::Char ? 2 : 1;
  } else if (c == 'l') {
    spec.length = format[at + 1] == 'l' ? Length::LongLong : Length::Long;
    at += spec.length == Length::LongLong ? 2 : 1;
  } else if (c == 'z' || c == 'j' || c == 't') {
    spec.length = c == 'z' ? Length::Size : c == 'j' ? Length::Max : Length::Diff;
    ++at;
  }
  spec.conversion = format[at];
  switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
      return at + 1;
    case 'c':
    case 's':
      // %lc and %ls would take wide characters, which this does not write;
      // the other modifiers, and '0', mean nothing to printf here.
      return spec.length == Length::Int && !zeroFlag ? at + 1 : 0;
    case '%':
      return spec.length == Length::Int ? at + 1 : 0;
    default:
      return 0;
  }
}

// The bytes of the argument an integer conversion of this length reads.
constexpr std::size_t integerBytes(Length length) {
  switch (length) {
    case Length::Long:
      return sizeof(long);
    case Length::LongLong:
      return sizeof(long long);
    case Length::Size:
      return sizeof(std::size_t);
    case Length::Max:
      return sizeof(std::intmax_t);
    case Length::Diff:
      return sizeof(std::ptrdiff_t);
    case Length::Int:
    case Length::Char:
    case Length::Short:
      break;
  }
  return sizeof(int);  // hh and h read a promoted int, then narrow it
}

// Whether `spec` (not %%) takes an argument of this kind and size.
constexpr bool takes(const Spec& spec, FormatArgument::Kind kind, std::size_t bytes) {
  if (spec.conversion == 's') return kind == FormatArgument::Kind::Text;
  if (kind != FormatArgument::Kind::Integer) return false;
  return bytes == (spec.conversion == 'c' ? sizeof(int) : integerBytes(spec.length));
}

// The kind and size of an argument of type T, as formatText reads it.
template <typename T>
struct ArgumentType {
  static_assert(std::is_integral_v<T> || std::is_same_v<T, const char*> || std::is_same_v<T, char*>,
                "formatText takes integers and char texts only");
  static constexpr FormatArgument::Kind kind =
      std::is_integral_v<T> ? FormatArgument::Kind::Integer : FormatArgument::Kind::Text;
  static constexpr std::size_t bytes = [] {
    if constexpr (std::is_integral_v<T>) {
      return sizeof(decltype(+T{}));  // after the default promotions
    } else {
      return sizeof(T);
    }
  }();
};

template <typename T>
FormatArgument argument(T value) {
  FormatArgument a;
  a.kind = ArgumentType<T>::kind;
  a.bytes = static_cast<unsigned char>(ArgumentType<T>::bytes);
  if constexpr (std::is_integral_v<T>) {
    a.bits = std::is_signed_v<decltype(+value)>
                 ? static_cast<std::uintmax_t>(static_cast<std::intmax_t>(value))
                 : static_cast<std::uintmax_t>(value);
  } else {
    a.text = value;
  }
  return a;
}

// Called, in a constant expression, by a format that formatText would refuse:
// not constexpr, so the compiler names it in its error.
void formatRefusedAtCompileTime(const char* why);

// Null when `format` would be written with arguments of these kinds and
// sizes, else why not.
template <std::size_t N>
constexpr const char* whyRefused(const char* format,
                                 const std::array<FormatArgument::Kind, N>& kinds,
                                 const std::array<std::size_t, N>& bytes) {
  std::size_t next = 0;
  for (std::size_t at = 0; format[at] != '\0'; ++at) {
    if (format[at] != '%') continue;
    Spec spec;
    const std::size_t end = readSpec(format, at + 1, spec);
    if (end == 0) return "a conversion, flag, width or length modifier formatText does not know";
    at = end - 1;
    if (spec.conversion == '%') continue;
    if (next == N) return "more conversions than arguments";
    if (!takes(spec, kinds[next], bytes[next])) return "an argument of the wrong kind or size";
    ++next;
  }
  return next == N ? nullptr : "more arguments than conversions";
}

}  // namespace format_text_detail

// A literal format checked against the arguments Args... at compile time.
template <typename... Args>
class TextFormat {
 public:
  template <typename Text>
  requires std::is_convertible_v<const Text&, const char*>
  consteval TextFormat(const Text& text) : text_(text) {  // NOLINT: implicit, as a literal
    constexpr std::array<FormatArgument::Kind, sizeof...(Args)> kinds{
        format_text_detail::ArgumentType<Args>::kind...};
    constexpr std::array<std::size_t, sizeof...(Args)> bytes{
        format_text_detail::ArgumentType<Args>::bytes...};
    if (const char* why = format_text_detail::whyRefused(text_, kinds, bytes); why != nullptr) {
      format_text_detail::formatRefusedAtCompileTime(why);
    }
  }
  constexpr const char* text() const { return text_; }

 private:
  const char* text_;
};

// As std::snprintf: writes at most `capacity` - 1 bytes and a terminating
// zero (nothing when `capacity` is 0) and returns the length the whole text
// has, or -1 (with the buffer holding what was written before) for a format
// that is not known here or does not match its arguments, a null text, or a
// text longer than INT_MAX.
// Known: %d %i %u %x %X %c %s %%, the flags '-' (left-aligned) and '0' (padded
// with zeros after the sign; on the integer conversions only), a decimal field
// width up to kMaxFormatFieldWidth, the length modifiers hh h l ll z j t on the
// integer conversions. Not known: precision, '*', '+', ' ', '#', %o %p %n, the
// floating-point conversions and the wide characters and texts (%lc, %ls).
int formatTextWith(char* buffer, std::size_t capacity, const char* format,
                   const FormatArgument* arguments, std::size_t count);

template <typename... Args>
int formatText(char* buffer, std::size_t capacity, TextFormat<std::type_identity_t<Args>...> format,
               Args... args) {
  const FormatArgument arguments[sizeof...(Args) + 1] = {format_text_detail::argument(args)...};
  return formatTextWith(buffer, capacity, format.text(), arguments, sizeof...(Args));
}

// The same with a format known only at run time: checked as it is read.
template <typename... Args>
int formatTextAtRunTime(char* buffer, std::size_t capacity, const char* format, Args... args) {
  const FormatArgument arguments[sizeof...(Args) + 1] = {format_text_detail::argument(args)...};
  return formatTextWith(buffer, capacity, format, arguments, sizeof...(Args));
}

}  // namespace orlaven
