// The length-prefixed string of the configuration file (the dialog framework's
// archive string form).
//
// Written, always with 1-byte characters, n = number of bytes:
//
//   n < 255              [n]
//   255 <= n <= 65533    [FF] [n: u16le]
//   65534 <= n < 2^32-1  [FF] [FF FF] [n: u32le]
//   n >= 2^32-1          [FF] [FF FF] [FF FF FF FF] [n: u64le]
//   followed by the n bytes, no terminator.
//
// Read, every form of the prefix:
//
//   [b]  b < FF ------------------------------> length b, 1-byte characters
//   [FF] [w: u16le]
//        w == FFFE: 2-byte characters (UTF-16LE) from here on, and
//             [b] b < FF ---------------------> length b
//             [FF] [w: u16le] -> continue below with the new w
//        w <  FFFF ---------------------------> length w
//        w == FFFF: [d: u32le]
//             d <  FFFFFFFF ------------------> length d
//             d == FFFFFFFF: [q: u64le] ------> length q mod 2^32 (its low 32 bits)
//   then length x character size bytes of characters.
//
// 1-byte characters are taken unchanged (GBK); 2-byte characters are UTF-16LE
// and become GBK. A length that announces more bytes than remain fails the read
// before anything is allocated for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/byte_io.h"

namespace orlaven {

// Appends the prefix and the bytes of `text` (taken as 1-byte characters).
void writeArchiveString(ByteWriter& out, std::string_view text);

// Reads only the prefix and gives the number of bytes of characters that
// follow it (length x character size); nothing when the prefix runs past the end.
std::optional<std::uint64_t> readArchiveStringSize(ByteReader& in);

// Reads one archive string into `text` (GBK). False, with `in` no longer ok and
// `text` empty, when the prefix or the characters run past the end.
bool readArchiveString(ByteReader& in, std::string& text);

}  // namespace orlaven
