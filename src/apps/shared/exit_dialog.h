// CDlgQuit (dialog 136, "退出确认"): asks for the exit password. One attempt
// per run; a wrong or cancelled entry says nothing.
#pragma once

#include <string>

#include "win32ui/dialog.h"

namespace orlaven::ui {

class CDlgQuit final : public Dialog {
 public:
  CDlgQuit();

  bool accepted() const { return accepted_; }                              // left with OK
  const std::string& enteredPassword() const { return enteredPassword_; }  // GBK

 private:
  std::optional<LRESULT> handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  std::optional<LRESULT> onInitDialog(WPARAM, LPARAM);
  void onOk();
  void onCancel();
  void onPasswordChanged();

  static const HandlerTable<CDlgQuit>& handlers();

  std::string enteredPassword_;  // the text of edit 1024 in code page 936
  bool accepted_ = false;
  // The edit's last text within the byte limit, and its caret then.
  std::u16string lastFitting_;
  DWORD lastCaret_ = 0;
};

// Runs CDlgQuit owned by `owner` and tells whether the typed text equals
// `exitPassword` byte for byte in code page 936 (case-sensitive).
bool exitPasswordConfirmed(HWND owner, const std::string& exitPassword);

}  // namespace orlaven::ui
