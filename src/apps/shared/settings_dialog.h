// CDLGOption (dialog 129, "校时设置"): edits the two server addresses, the
// interval and the correction, and writes the whole record to the configuration
// file on OK, the error range and the exit password as it read them. It opens
// with a disabled form until the file has been read (see readForDialog). It
// never touches the settings store: callers reload it.
#pragma once

#include <string>

#include "config/config_file.h"
#include "config/settings.h"
#include "win32ui/dialog.h"

namespace orlaven::ui {

class CDLGOption final : public Dialog {
 public:
  enum class Fill {
    FromFile,  // the file's record; a missing file is first created with the defaults
    Defaults,  // the defaults, the file left alone until OK (a damaged file)
  };

  explicit CDLGOption(Fill fill = Fill::FromFile, std::string path = kConfigFileName);

 private:
  std::optional<LRESULT> handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  static const HandlerTable<CDLGOption>& handlers();

  std::optional<LRESULT> onInitDialog(WPARAM, LPARAM);
  std::optional<LRESULT> onTimer(WPARAM timerId, LPARAM);
  void onOk();
  void onCancel();

  // Until the file has been read the form is disabled and OK saves nothing: a
  // file held by another program is read again every kHeldPause, and after
  // kHeldRetryFor the user is asked to retry or to close the dialog; for a
  // damaged file the user is asked whether to open on the defaults.
  void beginReadRound();
  void readFile();
  void open(const Settings& record);
  void enableForm(bool enabled);
  void setUpSpins(const Settings& record);
  void fillForm(const Settings& record);
  void focusField(int controlId);

  Fill fill_;
  std::string path_;
  ULONGLONG roundStartMs_ = 0;  // GetTickCount64 at the first read of this round
  bool opened_ = false;         // the form holds a record; OK may save
  // What the form opened with. Its error range and exit password are never
  // shown, so OK writes them back from here unchanged, byte for byte.
  Settings record_;
};

}  // namespace orlaven::ui
