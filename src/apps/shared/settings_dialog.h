// CDLGOption (dialog 129, "校时设置"): edits the two server addresses, the
// interval and the correction, and writes the whole record to the configuration
// file on OK. It never touches the settings store: callers reload it.
#pragma once

#include <cstdint>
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
  void onOk();
  void onCancel();

  Settings initialRecord();
  void setUpSpins(const Settings& record);
  void fillForm(const Settings& record);
  void focusField(int controlId);

  Fill fill_;
  std::string path_;
  // Never shown, so kept as read and written back unchanged.
  std::uint32_t errorRangeSeconds_ = 0;
  std::string exitPassword_;  // byte for byte
};

}  // namespace orlaven::ui
