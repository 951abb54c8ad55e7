#include "config/config_file.h"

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

ConfigReadStatus readConfigFile(Settings& out, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  switch (platform::readWholeFile(path, bytes)) {
    case platform::ReadStatus::Ok:
      break;
    case platform::ReadStatus::Missing:
      return ConfigReadStatus::Missing;
    case platform::ReadStatus::Unreadable:
      return ConfigReadStatus::Unreadable;
  }
  std::optional<Settings> decoded = decodeSettings(bytes);
  if (!decoded) return ConfigReadStatus::Damaged;
  out = std::move(*decoded);
  return ConfigReadStatus::Ok;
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
