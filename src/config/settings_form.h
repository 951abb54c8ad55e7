// The settings dialog's form without a window: the raw texts of its fields, how
// they are filled from a Settings record, and how they are checked and turned
// back into one, field by field in the dialog's data-exchange order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "config/settings.h"

namespace orlaven {

// Control ids of the checked fields in dialog 129.
inline constexpr int kIntervalEditId = 1014;
inline constexpr int kErrorRangeEditId = 1019;
inline constexpr int kCorrectionEditId = 1021;
inline constexpr int kPasswordEditId = 1025;

// Ranges the dialog allows; the spins use the same ones.
inline constexpr std::int32_t kCorrectionMinSeconds = -5;
inline constexpr std::int32_t kCorrectionMaxSeconds = 5;
inline constexpr std::uint32_t kErrorRangeMaxSeconds = 10000;
inline constexpr std::size_t kExitPasswordMaxBytes = 256;

struct SettingsForm {
  Ipv4Address primaryServer;  // as the address controls report them
  Ipv4Address backupServer;
  std::u16string intervalText;    // edit 1014, as typed
  std::u16string errorRangeText;  // edit 1019, as typed
  std::u16string correctionText;  // edit 1021, as typed
  std::string exitPassword;       // edit 1025: GBK bytes, kept exactly as read

  friend bool operator==(const SettingsForm&, const SettingsForm&) = default;
};

// The first field that failed and the message to show for it (UTF-16).
struct FormFieldError {
  int controlId = 0;
  std::u16string message;

  friend bool operator==(const FormFieldError&, const FormFieldError&) = default;
};

// Either the whole record or the first failing field.
struct FormCheck {
  std::optional<Settings> settings;
  FormFieldError error;  // meaningful only when settings is empty

  bool ok() const { return settings.has_value(); }
};

// The form's texts for a record: numbers in plain decimal ("-5", "30").
SettingsForm fillSettingsForm(const Settings& settings);

// Checks the fields in order interval (1014), error range (1019), correction
// (1021), password (1025) and stops at the first that fails.
//  - numbers: optional spaces or tabs around, an optional sign only for the
//    correction, decimal digits 0-9, nothing else;
//  - interval: any unsigned 32-bit value;
//  - error range: 0 to 10000;
//  - correction: -5 to 5;
//  - password: at most 256 bytes.
// Messages: text that is no number of the field's kind gets "请输入一个整数。"
// (correction) or "请输入一个正整数。" (unsigned fields, a sign included); a
// number outside the field's range, or outside its 32-bit type for the
// interval, gets "请输入一个介于 <min> 和 <max> 之间的整数。"; an over-long
// password gets "请输入不超过 256 个字符。".
FormCheck checkSettingsForm(const SettingsForm& form);

}  // namespace orlaven
