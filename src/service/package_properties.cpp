#include "service/package_properties.h"

#include <cstdint>

#include "platform/codepage.h"
#include "util/ipv4_text.h"

namespace orlaven::service {

namespace {

constexpr std::size_t kMaxPasswordBytes = 256;  // as the settings dialog saves it

std::optional<std::uint32_t> unsignedValue(std::u16string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - u'0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<Ipv4Address> address(std::u16string_view text) {
  std::string ascii;
  for (const char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  const std::optional<util::Ipv4Octets> octets = util::parseIpv4(ascii);
  if (!octets) return std::nullopt;
  return Ipv4Address{*octets};
}

}  // namespace

std::optional<PackageProperties> splitPackageProperties(std::u16string_view fields) {
  PackageProperties p;
  std::u16string* order[] = {&p.interval, &p.correction, &p.primary, &p.backup};
  for (std::u16string* field : order) {
    const std::size_t bar = fields.find(u'|');
    if (bar == std::u16string_view::npos) return std::nullopt;
    *field = std::u16string(fields.substr(0, bar));
    fields.remove_prefix(bar + 1);
  }
  p.password = std::u16string(fields);
  return p;
}

std::optional<std::u16string_view> textAfterSwitch(std::u16string_view line,
                                                   std::u16string_view switchName) {
  // The program's name: up to the closing quote, or to the first space or tab.
  std::size_t at = 0;
  if (!line.empty() && line[0] == u'"') {
    const std::size_t close = line.find(u'"', 1);
    if (close == std::u16string_view::npos) return std::nullopt;
    at = close + 1;
  } else {
    while (at < line.size() && line[at] != u' ' && line[at] != u'\t') ++at;
  }
  while (at < line.size() && (line[at] == u' ' || line[at] == u'\t')) ++at;
  line.remove_prefix(at);
  if (line.substr(0, switchName.size()) != switchName) return std::nullopt;
  line.remove_prefix(switchName.size());
  if (line.empty()) return line;
  if (line[0] != u' ') return std::nullopt;  // a longer switch that begins alike
  return line.substr(1);
}

std::optional<Settings> applyPackageProperties(const Settings& base, const PackageProperties& p,
                                               std::u16string& error) {
  Settings s = base;
  if (!p.interval.empty()) {
    const std::optional<std::uint32_t> minutes = unsignedValue(p.interval);
    if (!minutes || *minutes == 0) {
      error = u"INTERVAL 必须是 1 到 4294967295 之间的整数（分钟）。";
      return std::nullopt;
    }
    s.intervalMinutes = *minutes;
  }
  if (!p.correction.empty()) {
    const bool negative = p.correction[0] == u'-';
    const std::optional<std::uint32_t> magnitude =
        unsignedValue(std::u16string_view(p.correction).substr(negative ? 1 : 0));
    if (!magnitude || *magnitude > 5) {
      error = u"CORRECTION 必须是 -5 到 5 之间的整数（秒）。";
      return std::nullopt;
    }
    s.correctionSeconds =
        negative ? -static_cast<std::int32_t>(*magnitude) : static_cast<std::int32_t>(*magnitude);
  }
  if (!p.primary.empty()) {
    const std::optional<Ipv4Address> a = address(p.primary);
    if (!a) {
      error = u"PRIMARYSERVER 必须是 IPv4 地址，例如 192.168.1.10。";
      return std::nullopt;
    }
    s.primaryServer = *a;
  }
  if (!p.backup.empty()) {
    const std::optional<Ipv4Address> a = address(p.backup);
    if (!a) {
      error = u"BACKUPSERVER 必须是 IPv4 地址，例如 192.168.1.11。";
      return std::nullopt;
    }
    s.backupServer = *a;
  }
  if (!p.password.empty()) {
    const std::string gbk = platform::utf16ToGbk(p.password);
    if (platform::gbkToUtf16(gbk) != p.password || gbk.size() > kMaxPasswordBytes) {
      error = u"EXITPASSWORD 只能含有 GBK 字符，且不超过 256 字节。";
      return std::nullopt;
    }
    s.exitPassword = gbk;
  }
  return s;
}

}  // namespace orlaven::service
