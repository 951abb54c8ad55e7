// "Orlaven.cfg": the settings record in its fixed little-endian byte layout.
//
//  offset  size  field
//   0       4    primaryServer, octets first (leftmost) to last
//   4       4    backupServer, octets first to last
//   8       4    intervalMinutes, unsigned
//  12       4    correctionSeconds, signed two's complement
//  16       4    errorRangeSeconds, unsigned
//  20       p    length prefix of exitPassword (archive string, see archive_string.h)
//  20+p     n    exitPassword bytes, no terminator; anything after is ignored
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/names.h"

namespace orlaven {

inline constexpr const char* kConfigFileName = names::kConfigFile;

enum class ConfigReadStatus {
  Ok,          // a whole record was read
  Missing,     // no file of that name
  Unreadable,  // present but could not be opened or read now (held by another program, no access)
  Damaged,     // not a regular file, or ends before the record is complete; nothing taken from it
};

std::vector<std::uint8_t> encodeSettings(const Settings& settings);

// A whole record from the file's bytes, or nothing when they end early.
std::optional<Settings> decodeSettings(std::span<const std::uint8_t> bytes);

// Fills `out` from the file only when a whole record was read. Reads the fixed
// fields, the password prefix and then only the bytes the prefix announces,
// after checking them against the file's size; the rest of the file is never
// read, and nothing but a regular file is opened.
ConfigReadStatus readConfigFile(Settings& out, const std::string& path = kConfigFileName);

// Replaces the file with `settings` so that the old file stays whole until the
// new one is complete. False when it could not be written.
bool writeConfigFile(const Settings& settings, const std::string& path = kConfigFileName);

// Run when the file does not exist; the settings dialog in the program.
using FirstRunPrompt = std::function<void()>;

// Refreshes the store from the file, running `prompt` first when the file does
// not exist. The store is replaced only by a whole record; the status of the
// final read tells the caller whether that happened.
ConfigReadStatus loadSettings(SettingsStore& store, const FirstRunPrompt& prompt,
                              const std::string& path = kConfigFileName);

}  // namespace orlaven
