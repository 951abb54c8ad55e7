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

// Control ids of the checked fields in dialog 129. The dialog ties them to
// the resource script's ids at compile time.
inline constexpr int kPrimaryAddressId = 1010;
inline constexpr int kBackupAddressId = 1011;
inline constexpr int kIntervalEditId = 1014;
inline constexpr int kCorrectionEditId = 1021;

// Ranges the dialog allows for what it shows; the correction's spin uses the
// same one. The error range's spin stops at its maximum, but a larger value
// read from the file passes through unchanged.
inline constexpr std::int32_t kCorrectionMinSeconds = -5;
inline constexpr std::int32_t kCorrectionMaxSeconds = 5;
inline constexpr std::uint32_t kErrorRangeMaxSeconds = 10000;

// Fields an IPv4 address control has.
inline constexpr int kAddressFields = 4;

struct SettingsForm {
  Ipv4Address primaryServer;  // as the address controls report them
  Ipv4Address backupServer;
  int primaryFieldsFilled = kAddressFields;  // non-blank fields of control 1010
  int backupFieldsFilled = kAddressFields;   // non-blank fields of control 1011
  std::u16string intervalText;               // edit 1014, as typed
  std::u16string correctionText;             // edit 1021, as typed
  // Never shown, so never checked: written back exactly as read.
  std::uint32_t errorRangeSeconds = 0;
  std::string exitPassword;  // GBK bytes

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

// Checks the fields in order primary address (1010), backup address (1011),
// interval (1014), correction (1021) and stops at the first that fails.
//  - addresses: all four fields filled; not 0.x.x.x (this network), not
//    255.255.255.255 (broadcast), not 224.x.x.x to 239.x.x.x (multicast):
//    no time server answers there;
//  - numbers: optional spaces or tabs around, an optional sign only for the
//    correction, decimal digits 0-9, nothing else;
//  - interval: any unsigned 32-bit value;
//  - correction: -5 to 5.
// The error range and the password pass through as read.
// Messages: an address with a blank field gets "请输入完整的 IP 地址。", an
// unusable one "请输入一个有效的服务器 IP 地址。"; text that is no number of
// the field's kind gets "请输入一个整数。" (correction) or "请输入一个正整数。"
// (the interval, a sign included); a number outside the field's range, or
// outside its 32-bit type for the interval, gets
// "请输入一个介于 <min> 和 <max> 之间的整数。".
FormCheck checkSettingsForm(const SettingsForm& form);

}  // namespace orlaven
