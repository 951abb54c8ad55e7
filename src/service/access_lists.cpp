#include "service/access_lists.h"

#include "util/byte_io.h"
#include "util/format_text.h"
#include "util/sha1.h"

namespace orlaven::service {

namespace {

std::string hexMask(std::uint32_t mask) {
  char text[16];
  formatText(text, sizeof(text), "0x%08x", mask);
  return text;
}

}  // namespace

std::string serviceSid(std::string_view serviceName) {
  std::vector<std::uint8_t> utf16le;
  for (char ch : serviceName) {
    const char upper = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    utf16le.push_back(static_cast<std::uint8_t>(upper));
    utf16le.push_back(0);
  }
  const std::array<std::uint8_t, 20> digest = sha1(utf16le);
  ByteReader r(digest);
  std::string sid = "S-1-5-80";
  for (int i = 0; i < 5; ++i) {
    sid.push_back('-');
    sid.append(std::to_string(r.u32le()));
  }
  return sid;
}

// An allow entry without inheritance: "(A;;<rights>;;;<sid>)".
std::string allow(const std::string& rights, const std::string& sid) {
  std::string ace = "(A;;";
  ace.append(rights).append(";;;").append(sid).push_back(')');
  return ace;
}

std::string pipeSddl(const std::string& sid) {
  std::string sddl = "D:P";
  sddl.append(allow("FA", "SY")).append(allow("FA", "BA")).append(allow("FA", sid));
  sddl.append(allow(hexMask(kPipeUserAccess), "IU"));
  // Medium integrity, no write up: the panels run at medium and write their
  // requests; without a label the pipe would carry its creator's (the
  // service's system level), which refuses any write from below.
  sddl.append("S:(ML;;NW;;;ME)");
  return sddl;
}

std::string logFileAceSddl(const std::string& sid) {
  return allow(hexMask(kLogFileAccess), sid);
}

}  // namespace orlaven::service
