// Prints, as JSON, what `Orlaven.exe /install` passes to the service control
// manager and the access lists it sets, for the program folder given as the
// only argument (UTF-8): read by check_service_config.py.
#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/names.h"
#include "service/access_lists.h"
#include "service/service_config.h"

namespace {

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
  const std::u16string folder = orlaven::platform::utf8ToUtf16(argv[1]);
  const std::string sid = serviceSid(orlaven::names::kService);
  std::string out = "{";
  out += "\"name\": " + json(orlaven::platform::utf16ToUtf8(c.name));
  out += ", \"displayName\": " + json(orlaven::platform::utf16ToUtf8(c.displayName));
  out += ", \"description\": " + json(orlaven::platform::utf16ToUtf8(c.description));
  out += ", \"serviceType\": " + std::to_string(c.serviceType);
  out += ", \"startType\": " + std::to_string(c.startType);
  out += ", \"errorControl\": " + std::to_string(c.errorControl);
  out += ", \"account\": " + json(orlaven::platform::utf16ToUtf8(c.account));
  out += ", \"sidType\": " + std::to_string(c.sidType);
  out += ", \"requiredPrivileges\": " +
         json(orlaven::platform::utf16ToUtf8(multiString(c.requiredPrivileges)));
  out += ", \"failureResetSeconds\": " + std::to_string(c.failureResetSeconds);
  out += ", \"failureActions\": [";
  for (std::size_t i = 0; i < c.failureActions.size(); ++i) {
    out += (i ? ", [" : "[") + std::to_string(c.failureActions[i].type) + ", " +
           std::to_string(c.failureActions[i].delayMs) + "]";
  }
  out += "], \"failureActionsOnNonCrashFailures\": ";
  out += c.failureActionsOnNonCrashFailures ? "true" : "false";
  out += ", \"imagePath\": " + json(orlaven::platform::utf16ToUtf8(quotedImagePath(folder)));
  out += ", \"panelRunValue\": " + json(orlaven::platform::utf16ToUtf8(panelRunValue(folder)));
  out += ", \"serviceSid\": " + json(sid);
  out += ", \"pipeSddl\": " + json(pipeSddl(sid));
  out += ", \"logFileAce\": " + json(logFileAceSddl(sid));
  out += "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
