#include "config/settings_form.h"

#include <limits>
#include <string_view>

#include "platform/codepage.h"

namespace orlaven {

namespace {

constexpr char16_t kNotAnInteger[] = u"请输入一个整数。";
constexpr char16_t kNotAnUnsigned[] = u"请输入一个正整数。";
constexpr char16_t kAddressIncomplete[] = u"请输入完整的 IP 地址。";
constexpr char16_t kAddressUnusable[] = u"请输入一个有效的服务器 IP 地址。";

// "请输入一个介于 <min> 和 <max> 之间的整数。"
std::u16string rangeMessage(std::int64_t min, std::int64_t max) {
  return u"请输入一个介于 " + platform::asciiToUtf16(std::to_string(min)) + u" 和 " +
         platform::asciiToUtf16(std::to_string(max)) + u" 之间的整数。";
}

bool isBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// A decimal number: blanks, an optional sign when allowed, digits, blanks.
enum class Parse { Ok, NotANumber, TooLarge };

struct Number {
  Parse result = Parse::NotANumber;
  bool negative = false;
  std::uint64_t magnitude = 0;  // valid up to 2^32; TooLarge beyond
};

Number parseDecimal(std::u16string_view text, bool allowSign) {
  Number n;
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (allowSign && i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    n.negative = text[i] == u'-';
    ++i;
  }
  const std::size_t firstDigit = i;
  bool tooLarge = false;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (!tooLarge) {
      n.magnitude = n.magnitude * 10 + static_cast<std::uint64_t>(text[i] - u'0');
      // Beyond every 32-bit value of either sign; stop growing.
      if (n.magnitude > (std::uint64_t{1} << 32)) tooLarge = true;
    }
  }
  if (i == firstDigit) return n;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i != text.size()) return n;
  n.result = tooLarge ? Parse::TooLarge : Parse::Ok;
  return n;
}

// Unsigned 32-bit field no greater than `max`.
std::optional<std::uint32_t> readUnsigned(std::u16string_view text, std::uint32_t max,
                                          int controlId, FormFieldError& error) {
  const Number n = parseDecimal(text, false);
  if (n.result == Parse::NotANumber) {
    error = {controlId, kNotAnUnsigned};
    return std::nullopt;
  }
  if (n.result == Parse::TooLarge || n.magnitude > max) {
    error = {controlId, rangeMessage(0, max)};
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(n.magnitude);
}

// Signed 32-bit field from `min` to `max`.
std::optional<std::int32_t> readSigned(std::u16string_view text, std::int32_t min, std::int32_t max,
                                       int controlId, FormFieldError& error) {
  const Number n = parseDecimal(text, true);
  if (n.result == Parse::NotANumber) {
    error = {controlId, kNotAnInteger};
    return std::nullopt;
  }
  const std::int64_t value =
      n.negative ? -static_cast<std::int64_t>(n.magnitude) : static_cast<std::int64_t>(n.magnitude);
  if (n.result == Parse::TooLarge || value < min || value > max) {
    error = {controlId, rangeMessage(min, max)};
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// A server address: four filled fields, and none of the addresses that no
// single server can have.
bool checkAddress(const Ipv4Address& address, int fieldsFilled, int controlId,
                  FormFieldError& error) {
  if (fieldsFilled != kAddressFields) {
    error = {controlId, kAddressIncomplete};
    return false;
  }
  const auto& o = address.octets;
  const bool thisNetwork = o[0] == 0;
  const bool broadcast = o[0] == 255 && o[1] == 255 && o[2] == 255 && o[3] == 255;
  const bool multicast = o[0] >= 224 && o[0] <= 239;
  if (thisNetwork || broadcast || multicast) {
    error = {controlId, kAddressUnusable};
    return false;
  }
  return true;
}

}  // namespace

SettingsForm fillSettingsForm(const Settings& settings) {
  SettingsForm form;
  form.primaryServer = settings.primaryServer;
  form.backupServer = settings.backupServer;
  form.intervalText = platform::asciiToUtf16(std::to_string(settings.intervalMinutes));
  form.errorRangeSeconds = settings.errorRangeSeconds;
  form.correctionText = platform::asciiToUtf16(std::to_string(settings.correctionSeconds));
  form.exitPassword = settings.exitPassword;
  return form;
}

FormCheck checkSettingsForm(const SettingsForm& form) {
  FormCheck check;
  Settings s;
  if (!checkAddress(form.primaryServer, form.primaryFieldsFilled, kPrimaryAddressId, check.error))
    return check;
  s.primaryServer = form.primaryServer;
  if (!checkAddress(form.backupServer, form.backupFieldsFilled, kBackupAddressId, check.error))
    return check;
  s.backupServer = form.backupServer;

  const auto interval = readUnsigned(form.intervalText, std::numeric_limits<std::uint32_t>::max(),
                                     kIntervalEditId, check.error);
  if (!interval) return check;
  s.intervalMinutes = *interval;

  const auto correction = readSigned(form.correctionText, kCorrectionMinSeconds,
                                     kCorrectionMaxSeconds, kCorrectionEditId, check.error);
  if (!correction) return check;
  s.correctionSeconds = *correction;

  s.errorRangeSeconds = form.errorRangeSeconds;
  s.exitPassword = form.exitPassword;

  check.settings = std::move(s);
  return check;
}

}  // namespace orlaven
