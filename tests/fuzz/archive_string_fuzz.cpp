// The archive string reader on arbitrary bytes: it never reads past the end,
// its prefix-only reader agrees with it, and a string it read as 1-byte
// characters is written back byte for byte.
#include <cstdint>
#include <string>

#include "config/archive_string.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlaven;
  const std::span<const std::uint8_t> bytes(data, size);

  ByteReader whole(bytes);
  std::string text = "left over";
  const bool ok = readArchiveString(whole, text);
  FUZZ_CHECK(ok == whole.ok());

  ByteReader prefixOnly(bytes);
  const std::optional<std::uint64_t> characterBytes = readArchiveStringSize(prefixOnly);
  if (!ok) {
    FUZZ_CHECK(text.empty());
    // Either the prefix itself ran out, or it announced more than follows.
    FUZZ_CHECK(!characterBytes || *characterBytes > prefixOnly.remaining());
    return 0;
  }
  FUZZ_CHECK(characterBytes.has_value());
  const std::size_t prefixSize = prefixOnly.position();
  FUZZ_CHECK(whole.position() == prefixSize + *characterBytes);
  FUZZ_CHECK(whole.position() <= size);

  // 1-byte characters: the first prefix byte is below FF, or FF is not followed
  // by the 2-byte marker FE FF.
  const bool wide = size >= 3 && data[0] == 0xFF && data[1] == 0xFE && data[2] == 0xFF;
  if (!wide) {
    FUZZ_CHECK(text.size() == *characterBytes);
    FUZZ_CHECK(text.compare(0, text.size(), reinterpret_cast<const char*>(data) + prefixSize,
                            text.size()) == 0);
    ByteWriter out;
    writeArchiveString(out, text);
    ByteReader back(out.data());
    std::string again;
    FUZZ_CHECK(readArchiveString(back, again));
    FUZZ_CHECK(again == text);
    FUZZ_CHECK(back.remaining() == 0);
  }
  return 0;
}
