// CDLGOption (dialog 129, "校时设置"): edits the two server addresses, the
// interval and the correction, and writes the whole record to the configuration
// file on OK. It never touches the settings store: callers reload it.
#pragma once

#include <string>

#include "config/config_file.h"
#include "config/settings.h"
#include "ui/dialog.h"

namespace orlaven::ui {

class CDLGOption final : public Dialog {
 public:
  enum class Fill {
    FromFile,  // the file's record; a missing file is first created with the defaults
    Defaults,  // the defaults, the file left alone until OK (a damaged file)
  };

  explicit CDLGOption(Fill fill = Fill::FromFile, std::string path = kConfigFileName);

  // Reads the file first and only then runs the dialog, so that the form never
  // opens on a record it could not read: a file held by another program is
  // read again for a while and then, while the user asks, again; a damaged
  // one is replaced only if the user says so. Both questions are message
  // boxes owned by `owner`. IDCANCEL, with no dialog shown and nothing
  // written, when the user gave up. Hides Dialog::runModal, which would open
  // the form unread.
  INT_PTR runModal(HWND owner);

 private:
  std::optional<LRESULT> handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  static const HandlerTable<CDLGOption>& handlers();

  std::optional<LRESULT> onInitDialog(WPARAM, LPARAM);
  void onOk();
  void onCancel();

  bool readRecord(HWND owner);
  void setUpSpins(const Settings& record);
  void fillForm(const Settings& record);
  void focusField(int controlId);

  Fill fill_;
  std::string path_;
  // What the form opens with. Its error range and exit password are never
  // shown, so OK writes them back from here unchanged, byte for byte.
  Settings record_;
};

}  // namespace orlaven::ui
