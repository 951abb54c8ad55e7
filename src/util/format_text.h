// printf's integer and text conversions, into a caller's buffer, without the C
// library's printf family: on Windows that family brings its floating-point
// formatting along (about 25 KB of every program), and no line here prints a
// floating-point number. The format is checked by the compiler as printf's.
#pragma once

#include <cstddef>

namespace orlaven {

// As std::snprintf: writes at most `capacity` - 1 bytes and a terminating
// zero (nothing when `capacity` is 0) and returns the length the whole text
// has, or -1 for a conversion this does not know.
// Known: %d %i %u %x %X %c %s %%, the flags '-' (left-aligned) and '0' (padded
// with zeros after the sign), a decimal field width, the length modifiers hh h
// l ll z j t. Not known: precision, '*', '+', ' ', '#', %o %p %n and the
// floating-point conversions.
int formatText(char* buffer, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace orlaven
