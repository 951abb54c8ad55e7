#include "config/config_file.h"

#include <algorithm>
#include <new>

#include "config/archive_string.h"
#include "platform/file.h"
#include "util/byte_io.h"

namespace orlaven {

// Byte layout, little-endian, no gaps (the default record as an example):
//
//   0  C0 A8 01 01   primaryServer  192.168.1.1
//   4  C0 A8 01 01   backupServer   192.168.1.1
//   8  1E 00 00 00   intervalMinutes     30
//  12  00 00 00 00   correctionSeconds    0  (-5 is FB FF FF FF)
//  16  00 00 00 00   errorRangeSeconds    0
//  20  00            exitPassword prefix  (archive string), then its bytes
//  ..                anything further is ignored

std::vector<std::uint8_t> encodeSettings(const Settings& settings) {
  ByteWriter out;
  out.bytes(settings.primaryServer.octets);
  out.bytes(settings.backupServer.octets);
  out.u32le(settings.intervalMinutes);
  out.u32le(static_cast<std::uint32_t>(settings.correctionSeconds));
  out.u32le(settings.errorRangeSeconds);
  writeArchiveString(out, settings.exitPassword);
  return out.take();
}

std::optional<Settings> decodeSettings(std::span<const std::uint8_t> bytes) {
  ByteReader in(bytes);
  Settings s;
  for (auto& octet : s.primaryServer.octets) octet = in.u8();
  for (auto& octet : s.backupServer.octets) octet = in.u8();
  s.intervalMinutes = in.u32le();
  s.correctionSeconds = static_cast<std::int32_t>(in.u32le());
  s.errorRangeSeconds = in.u32le();
  if (!readArchiveString(in, s.exitPassword) || !in.ok()) return std::nullopt;
  return s;
}

namespace {

// The fixed fields before the password, and the longest password prefix the
// reader accepts: FF, FFFE, FF, FFFF, FFFFFFFF and a 64-bit length.
constexpr std::size_t kFixedBytes = 20;
constexpr std::size_t kLongestPrefix = 1 + 2 + 1 + 2 + 4 + 8;

// Bytes of the whole record whose beginning is `head`: the fixed fields, the
// prefix and the characters it announces. Nothing when the prefix is cut short.
std::optional<std::uint64_t> encodedRecordSize(std::span<const std::uint8_t> head) {
  if (head.size() < kFixedBytes) return std::nullopt;
  ByteReader in(head.subspan(kFixedBytes));
  const std::optional<std::uint64_t> characters = readArchiveStringSize(in);
  if (!characters) return std::nullopt;
  return kFixedBytes + in.position() + *characters;
}

}  // namespace

ConfigReadStatus readConfigFile(Settings& out, const std::string& path) {
  platform::FileReader file(path);
  switch (file.status()) {
    case platform::OpenStatus::Ok:
      break;
    case platform::OpenStatus::Missing:
      return ConfigReadStatus::Missing;
    case platform::OpenStatus::Unopenable:
      return ConfigReadStatus::Unreadable;
    case platform::OpenStatus::NotRegular:
      return ConfigReadStatus::Damaged;  // a directory, device or pipe holds no record
  }
  // Only the record is read, never the rest of the file: first the fixed fields
  // with as much prefix as the file has, then the characters the prefix
  // announces, once the file is known to hold them.
  try {
    std::vector<std::uint8_t> bytes;
    const std::uint64_t head = std::min<std::uint64_t>(file.size(), kFixedBytes + kLongestPrefix);
    if (!file.read(static_cast<std::size_t>(head), bytes)) return ConfigReadStatus::Unreadable;
    const std::optional<std::uint64_t> size = encodedRecordSize(bytes);
    if (!size || *size > file.size()) return ConfigReadStatus::Damaged;
    if (*size > bytes.size() && !file.read(static_cast<std::size_t>(*size - bytes.size()), bytes)) {
      return ConfigReadStatus::Unreadable;
    }
    std::optional<Settings> decoded = decodeSettings(bytes);
    if (!decoded) return ConfigReadStatus::Damaged;
    out = std::move(*decoded);
    return ConfigReadStatus::Ok;
  } catch (const std::bad_alloc&) {
    return ConfigReadStatus::Damaged;  // a password too large to hold is no usable record
  }
}

bool writeConfigFile(const Settings& settings, const std::string& path) {
  // The old file keeps its name until the new bytes are complete beside it, so
  // a failure part-way never costs the settings already saved.
  return platform::replaceFile(path, encodeSettings(settings));
}

ConfigReadStatus loadSettings(SettingsStore& store, const FirstRunPrompt& prompt,
                              const std::string& path) {
  // First run: the prompt (the settings dialog) writes the file; how it ended
  // does not matter, the file is read afterwards either way.
  if (!platform::fileExists(path) && prompt) prompt();

  Settings loaded;
  const ConfigReadStatus status = readConfigFile(loaded, path);
  if (status == ConfigReadStatus::Ok) store.replace(loaded);
  return status;
}

}  // namespace orlaven
