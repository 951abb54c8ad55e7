// Prints, as JSON, what `Orlaven.exe /install` passes to the service control
// manager and the access lists it sets, for the program folder given as the
// only argument (UTF-8): read by check_service_config.py.
#include <cstdio>
#include <string>

#include "service/access_lists.h"
#include "service/service_config.h"

namespace {

std::string utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {  // the texts here lie in the Basic Multilingual Plane
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string fromUtf8(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += b, i += 1;
    } else if ((b & 0xE0) == 0xC0) {
      out += static_cast<char16_t>(((b & 0x1F) << 6) | (s[i + 1] & 0x3F)), i += 2;
    } else {
      out +=
          static_cast<char16_t>(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F)),
          i += 3;
    }
  }
  return out;
}

// A JSON string: the text with quotes, backslashes and control characters escaped.
std::string json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orlaven::service;
  if (argc != 2) {
    std::fputs("usage: dump-service-config <program folder>\n", stderr);
    return 2;
  }
  const ServiceConfig c;
  const std::u16string folder = fromUtf8(argv[1]);
  const std::string sid = serviceSid(kServiceName);
  std::string out = "{";
  out += "\"name\": " + json(utf8(c.name));
  out += ", \"displayName\": " + json(utf8(c.displayName));
  out += ", \"description\": " + json(utf8(c.description));
  out += ", \"serviceType\": " + std::to_string(c.serviceType);
  out += ", \"startType\": " + std::to_string(c.startType);
  out += ", \"errorControl\": " + std::to_string(c.errorControl);
  out += ", \"account\": " + json(utf8(c.account));
  out += ", \"sidType\": " + std::to_string(c.sidType);
  out += ", \"requiredPrivileges\": " + json(utf8(multiString(c.requiredPrivileges)));
  out += ", \"failureResetSeconds\": " + std::to_string(c.failureResetSeconds);
  out += ", \"failureActions\": [";
  for (std::size_t i = 0; i < c.failureActions.size(); ++i) {
    out += (i ? ", [" : "[") + std::to_string(c.failureActions[i].type) + ", " +
           std::to_string(c.failureActions[i].delayMs) + "]";
  }
  out += "], \"failureActionsOnNonCrashFailures\": ";
  out += c.failureActionsOnNonCrashFailures ? "true" : "false";
  out += ", \"imagePath\": " + json(utf8(quotedImagePath(folder)));
  out += ", \"panelRunValue\": " + json(utf8(panelRunValue(folder)));
  out += ", \"serviceSid\": " + json(sid);
  out += ", \"pipeSddl\": " + json(pipeSddl(sid));
  out += ", \"logFileAce\": " + json(logFileAceSddl(sid));
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
