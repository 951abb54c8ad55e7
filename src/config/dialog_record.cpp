#include "config/dialog_record.h"

namespace orlaven {

namespace {

bool answeredYes(const std::function<bool()>& question) {
  return question && question();
}

}  // namespace

std::optional<Settings> readDialogRecord(const std::function<HeldRetry()>& startRetry,
                                         const DialogReadQuestions& ask, const std::string& path) {
  for (;;) {
    const HeldRetry retry = startRetry ? startRetry() : HeldRetry{};
    Settings record;
    ConfigReadStatus status = readConfigFile(record, path);
    while (status == ConfigReadStatus::Unreadable && retry && retry()) {
      status = readConfigFile(record, path);
    }
    switch (status) {
      case ConfigReadStatus::Ok:
        return record;
      case ConfigReadStatus::Missing:
        // Also a held file that its holder deleted: nothing is lost by
        // writing the defaults where there is no file.
        writeConfigFile(defaultSettings(), path);
        return defaultSettings();
      case ConfigReadStatus::Damaged:
        if (answeredYes(ask.replaceDamaged)) return defaultSettings();
        return std::nullopt;
      case ConfigReadStatus::Unreadable:
        if (answeredYes(ask.readAgainHeld)) continue;
        return std::nullopt;
    }
    return std::nullopt;  // no other status
  }
}

}  // namespace orlaven
