#include "apps/rules/command_switch.h"

#include <string_view>

namespace orlaven::ui {
namespace {

bool equalsIgnoringAsciiCase(std::u16string_view text, std::u16string_view lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != lowerCase[i]) return false;
  }
  return true;
}

}  // namespace

CommandSwitch parseCommandSwitch(const std::vector<std::u16string>& args) {
  if (args.empty()) return CommandSwitch::None;
  if (args.size() > 1) return CommandSwitch::Unknown;
  if (equalsIgnoringAsciiCase(args[0], u"/install")) return CommandSwitch::Install;
  if (equalsIgnoringAsciiCase(args[0], u"/uninstall")) return CommandSwitch::Uninstall;
  if (equalsIgnoringAsciiCase(args[0], u"/settings")) return CommandSwitch::Settings;
  return CommandSwitch::Unknown;
}

}  // namespace orlaven::ui

namespace orlaven::ui {

CommandLine parseCommandLine(const std::vector<std::u16string>& args) {
  CommandLine line;
  std::vector<std::u16string> rest;
  for (const std::u16string& arg : args) {
    if (equalsIgnoringAsciiCase(arg, u"/quiet")) {
      line.quiet = true;
    } else if (equalsIgnoringAsciiCase(arg, u"/disable-w32time")) {
      line.disableW32time = true;
    } else {
      rest.push_back(arg);
    }
  }
  line.command = parseCommandSwitch(rest);
  const bool installing = line.command == CommandSwitch::Install;
  if ((line.quiet && !installing && line.command != CommandSwitch::Uninstall) ||
      (line.disableW32time && !installing)) {
    line.command = CommandSwitch::Unknown;
  }
  return line;
}

}  // namespace orlaven::ui
