#include "config/dialog_record.h"

namespace orlaven {

DialogRead readForDialog(std::chrono::milliseconds heldFor, const std::string& path) {
  DialogRead read;
  switch (readConfigFile(read.record, path)) {
    case ConfigReadStatus::Ok:
      read.next = DialogReadNext::Fill;
      break;
    case ConfigReadStatus::Missing:
      // Also a held file that its holder deleted: where there is no file,
      // nothing is lost by writing the defaults.
      read.record = defaultSettings();
      writeConfigFile(read.record, path);
      read.next = DialogReadNext::Fill;
      break;
    case ConfigReadStatus::Unreadable:
      read.next = heldFor < kHeldRetryFor ? DialogReadNext::ReadAgain : DialogReadNext::AskHeld;
      break;
    case ConfigReadStatus::Damaged:
      read.next = DialogReadNext::AskDamaged;
      break;
  }
  return read;
}

}  // namespace orlaven
