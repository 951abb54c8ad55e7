/*
 * Turns single name=value words into changes of a SimSettings and prints a SimSettings back as
 * such words. Each word is split at its first equals sign, its name picks the branch that parses
 * the value, and a value is stored only once it has been accepted, so a refused word leaves the
 * settings as they were. The result is an empty string on success and a message for the user
 * otherwise. Nothing is kept between calls: all state lives in the caller's struct, and where
 * words touch the same field the later one wins.
 */
#include "sim_settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace timeserver_sim {
namespace {

// Decimal, or hexadecimal with a 0x prefix.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t max) {
  int base = 10;
  // std::from_chars does not skip a 0x prefix itself, so it is cut off here. A bare "0x" is too
  // short to match, stays decimal and is refused below because the x is left unread.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // A number must fill the whole text: "12ms" parses as 12 but stops before the m, so it is
  // refused. Blanks and signs are refused as well, and the maximum itself is allowed.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
    return std::nullopt;
  return value;
}

// Seconds with an optional sign and up to nine decimals, exactly: "-0.25" is
// -1 s + 750000000 ns (the fraction is always counted upward).
bool parseOffset(std::string_view text, std::int64_t& seconds, std::int32_t& nanos) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::size_t dot = text.find('.');
  // Without a dot, find gives npos and substr takes the whole text, leaving the fraction empty.
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  // One side of the dot may be missing, as in ".5" or "5.", but not both, which refuses an empty
  // text, a lone sign and a lone dot.
  if (whole.empty() && fraction.empty()) return false;
  // A tenth decimal is refused rather than rounded, since nanoseconds could not hold it exactly.
  if (fraction.size() > 9) return false;
  std::int64_t s = 0;
  if (!whole.empty()) {
    const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), s);
    if (ec != std::errc() || end != whole.data() + whole.size() || s > 10000000000LL) return false;
  }
  std::int64_t ns = 0;
  // Always runs nine rounds, filling missing digits with zeros, so that the digits scale to
  // nanoseconds: "25" becomes 250000000.
  for (std::size_t i = 0; i < 9; ++i) {
    const char c = i < fraction.size() ? fraction[i] : '0';
    if (c < '0' || c > '9') return false;
    ns = ns * 10 + (c - '0');
  }
  // Nanoseconds must stay within 0 to 999999999, so a negative value with a fraction moves down to
  // the next whole second: "-2.5" arrives as 2 and 500000000 and leaves as -3 and 500000000. A
  // whole number such as "-2" needs the other branch, as the subtraction would give 1000000000.
  if (negative && ns > 0) {
    s = -s - 1;
    ns = 1000000000 - ns;
  } else if (negative) {
    s = -s;
  }
  // The outputs are written only after every check, because the caller passes the live settings
  // fields.
  seconds = s;
  nanos = static_cast<std::int32_t>(ns);
  return true;
}

// Pairs a plain numeric setting with its highest allowed value; the lowest is 0 throughout.
struct Limits {
  const char* name;
  std::uint64_t max;
};

}  // namespace

// applySetting sends these names to its 0-or-1 branch, so a name added here also needs its own arm
// in the conditional chain there, or it would set replyFromOtherPort.
bool isSwitch(std::string_view name) {
  return name == "silent-status" || name == "silent-ntp" || name == "reply-from-other-port" ||
         name == "zero-transmit" || name == "stray-from-other-port" || name == "forge-only";
}

// This list stands apart from the branches of applySetting, which does not consult it, so a new
// setting has to be added in both places.
bool isSettingName(std::string_view name) {
  for (const char* known : {"status",
                            "satellites",
                            "word",
                            "offset",
                            "delay-ms",
                            "receive-early-ms",
                            "silent-status",
                            "silent-ntp",
                            "status-length",
                            "ntp-first-byte",
                            "ntp-length",
                            "reply-from-other-port",
                            "reply-from-address",
                            "leap",
                            "mode",
                            "stratum",
                            "zero-transmit",
                            "originate",
                            "stray-from-address",
                            "stray-from-other-port",
                            "flood",
                            "forge-ntp",
                            "forge-status",
                            "forge-count",
                            "forge-spread-ms",
                            "forge-only"}) {
    if (name == known) return true;
  }
  return false;
}

std::string applySetting(SimSettings& s, std::string_view word) {
  // Only the first equals sign splits the word; later ones belong to the value.
  const std::size_t eq = word.find('=');
  if (eq == std::string_view::npos) return "expected name=value, got '" + std::string(word) + "'";
  const std::string_view name = word.substr(0, eq);
  const std::string_view value = word.substr(eq + 1);
  const std::string bad = "bad value '" + std::string(value) + "' for " + std::string(name);

  if (name == "offset") {
    return parseOffset(value, s.offsetSeconds, s.offsetNanos) ? "" : bad + " (seconds, e.g. -2.5)";
  }
  if (name == "reply-from-address" || name == "stray-from-address") {
    // Both address settings follow the same rules, so a reference selects the field and the code
    // below serves either.
    std::optional<Address>& field =
        name == "reply-from-address" ? s.replyFromAddress : s.strayFromAddress;
    if (value == "none") {
      field.reset();
      return "";
    }
    const auto a = parseIpv4(value);
    if (!a) return bad + " (A.B.C.D or none)";
    if (!isLoopback(*a)) return "refused " + std::string(value) + ": only 127.0.0.0/8 addresses";
    field = a;
    return "";
  }
  if (name == "originate") {
    if (value == "echo")
      s.originate = Originate::Echo;
    else if (value == "zero")
      s.originate = Originate::Zero;
    else if (value == "altered")
      s.originate = Originate::Altered;
    else if (value == "replayed")
      s.originate = Originate::Replayed;
    else
      return bad + " (echo, zero, altered or replayed)";
    return "";
  }
  if (name == "forge-ntp") {
    if (value == "none")
      s.forgeNtp = NtpForgery::None;
    else if (value == "junk")
      s.forgeNtp = NtpForgery::Junk;
    else if (value == "short")
      s.forgeNtp = NtpForgery::Short;
    else if (value == "originate")
      s.forgeNtp = NtpForgery::Originate;
    else
      return bad + " (none, junk, short or originate)";
    return "";
  }
  if (name == "forge-status") {
    if (value == "none")
      s.forgeStatus = StatusForgery::None;
    else if (value == "short")
      s.forgeStatus = StatusForgery::Short;
    else if (value == "long")
      s.forgeStatus = StatusForgery::Long;
    else
      return bad + " (none, short or long)";
    return "";
  }
  // The leap indicator is bits 7-6 of the first byte, the mode bits 2-0.
  if (name == "leap" || name == "mode") {
    const bool leap = name == "leap";
    const auto v = parseUnsigned(value, leap ? 3 : 7);
    if (!v) return bad + (leap ? " (0 to 3)" : " (0 to 7)");
    // Only the named bits change, and version bits 5-3 survive either way. From 0x1C, leap=3 gives
    // 0x1C | 0xC0 = 0xDC, and mode=3 gives 0x18 | 3 = 0x1B. A later ntp-first-byte replaces the
    // result entirely.
    s.ntpFirstByte = leap ? static_cast<std::uint8_t>((s.ntpFirstByte & 0x3F) | (*v << 6))
                          : static_cast<std::uint8_t>((s.ntpFirstByte & 0xF8) | *v);
    return "";
  }
  if (isSwitch(name)) {
    const auto v = parseUnsigned(value, 1);
    // The conditional chain that follows yields the chosen bool field itself, so the value is
    // assigned straight into it; reply-from-other-port is the final, unnamed arm.
    if (!v) return bad + " (0 or 1)";
    (name == "silent-status"           ? s.silentStatus
     : name == "silent-ntp"            ? s.silentNtp
     : name == "zero-transmit"         ? s.zeroTransmit
     : name == "stray-from-other-port" ? s.strayFromOtherPort
     : name == "forge-only"            ? s.forgeOnly
                                       : s.replyFromOtherPort) = *v == 1;
    return "";
  }
  // Each maximum fits the type of its field, so the casts below lose nothing. Raising one means
  // checking that type too.
  for (const Limits& l :
       {Limits{"status", 255}, Limits{"satellites", 255}, Limits{"word", 0xFFFFFFFFu},
        Limits{"delay-ms", 60000}, Limits{"receive-early-ms", 60000},
        Limits{"status-length", kMaxReplyLength}, Limits{"ntp-first-byte", 255},
        Limits{"ntp-length", kMaxReplyLength}, Limits{"stratum", 255}, Limits{"flood", 1000000},
        Limits{"forge-count", 100000}, Limits{"forge-spread-ms", 60000}}) {
    if (name != l.name) continue;
    const auto v = parseUnsigned(value, l.max);
    if (!v) return bad + " (0 to " + std::to_string(l.max) + ")";
    // The name has already matched the table entry, so one of these lines stores the value. A
    // table entry without such a line would be accepted with no effect.
    if (name == "status") s.status = static_cast<std::uint8_t>(*v);
    if (name == "satellites") s.satellites = static_cast<std::uint8_t>(*v);
    if (name == "word") s.word = static_cast<std::uint32_t>(*v);
    if (name == "delay-ms") s.delayMs = static_cast<std::uint32_t>(*v);
    if (name == "receive-early-ms") s.receiveEarlyMs = static_cast<std::uint32_t>(*v);
    if (name == "status-length") s.statusLength = static_cast<std::size_t>(*v);
    if (name == "ntp-first-byte") s.ntpFirstByte = static_cast<std::uint8_t>(*v);
    if (name == "ntp-length") s.ntpLength = static_cast<std::size_t>(*v);
    if (name == "stratum") s.stratum = static_cast<std::uint8_t>(*v);
    if (name == "flood") s.flood = static_cast<std::uint32_t>(*v);
    if (name == "forge-count") s.forgeCount = static_cast<std::uint32_t>(*v);
    if (name == "forge-spread-ms") s.forgeSpreadMs = static_cast<std::uint32_t>(*v);
    return "";
  }
  return "unknown setting '" + std::string(name) + "'";
}

// The words use the same names and value forms that applySetting reads. leap and mode do not
// appear separately because ntp-first-byte already contains their bits.
std::string describe(const SimSettings& s) {
  // The offset back in signed decimal seconds with nine places.
  std::int64_t whole = s.offsetSeconds;
  std::int64_t nanos = s.offsetNanos;
  // The sign is taken before the adjustment, since whole may become 0 and lose it: -1 and
  // 750000000 turn into 0 and 250000000, printed as -0.250000000.
  const bool negative = whole < 0;
  if (negative && nanos > 0) {
    whole += 1;
    nanos = 1000000000 - nanos;
  }
  char offset[48];
  std::snprintf(offset, sizeof offset, "%s%lld.%09lld", negative ? "-" : "",
                static_cast<long long>(negative ? -whole : whole), static_cast<long long>(nanos));
  const char* originate = s.originate == Originate::Echo      ? "echo"
                          : s.originate == Originate::Zero    ? "zero"
                          : s.originate == Originate::Altered ? "altered"
                                                              : "replayed";
  const char* forgeNtp = s.forgeNtp == NtpForgery::None    ? "none"
                         : s.forgeNtp == NtpForgery::Junk  ? "junk"
                         : s.forgeNtp == NtpForgery::Short ? "short"
                                                           : "originate";
  const char* forgeStatus = s.forgeStatus == StatusForgery::None    ? "none"
                            : s.forgeStatus == StatusForgery::Short ? "short"
                                                                    : "long";
  char first[8];
  std::snprintf(first, sizeof first, "0x%02X", s.ntpFirstByte);
  // std::to_string promotes the one-byte fields to int, so they print as numbers and not as
  // characters.
  return "status=" + std::to_string(s.status) + " satellites=" + std::to_string(s.satellites) +
         " word=" + std::to_string(s.word) + " offset=" + offset +
         " delay-ms=" + std::to_string(s.delayMs) +
         " receive-early-ms=" + std::to_string(s.receiveEarlyMs) +
         " silent-status=" + (s.silentStatus ? "1" : "0") +
         " silent-ntp=" + (s.silentNtp ? "1" : "0") +
         " status-length=" + std::to_string(s.statusLength) + " ntp-first-byte=" + first +
         " ntp-length=" + std::to_string(s.ntpLength) + " stratum=" + std::to_string(s.stratum) +
         " zero-transmit=" + (s.zeroTransmit ? "1" : "0") + " originate=" + originate +
         " reply-from-other-port=" + (s.replyFromOtherPort ? "1" : "0") +
         " reply-from-address=" + (s.replyFromAddress ? formatIpv4(*s.replyFromAddress) : "none") +
         " stray-from-address=" + (s.strayFromAddress ? formatIpv4(*s.strayFromAddress) : "none") +
         " stray-from-other-port=" + (s.strayFromOtherPort ? "1" : "0") +
         " flood=" + std::to_string(s.flood) + " forge-ntp=" + forgeNtp +
         " forge-status=" + forgeStatus + " forge-count=" + std::to_string(s.forgeCount) +
         " forge-spread-ms=" + std::to_string(s.forgeSpreadMs) +
         " forge-only=" + (s.forgeOnly ? "1" : "0");
}

}  // namespace timeserver_sim
