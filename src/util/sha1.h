// SHA-1 of a byte string (FIPS 180-4). Used only where Windows itself derives
// a name from it (a service's SID), never for security of our own.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orlaven {

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> message);

}  // namespace orlaven
