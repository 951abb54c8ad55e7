#include "ui/exit_dialog.h"

#include "platform/codepage.h"
#include "ui/resources/resource.h"

namespace orlaven::ui {

namespace {

// The edit takes no more than the longest password the configuration holds.
constexpr WPARAM kPasswordLimit = 256;

}  // namespace

const HandlerTable<CDlgQuit>& CDlgQuit::handlers() {
  static constexpr HandlerTable<CDlgQuit>::Message messages[] = {
      {WM_INITDIALOG, &CDlgQuit::onInitDialog},
  };
  static constexpr HandlerTable<CDlgQuit>::Command commands[] = {
      {IDOK, &CDlgQuit::onOk}, {IDCANCEL, &CDlgQuit::onCancel},  // also Escape and the close box
  };
  static const HandlerTable<CDlgQuit> table{messages, commands};
  return table;
}

CDlgQuit::CDlgQuit() : Dialog(IDD_EXIT) {}

std::optional<LRESULT> CDlgQuit::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  return handlers().dispatch(*this, message, wParam, lParam);
}

std::optional<LRESULT> CDlgQuit::onInitDialog(WPARAM, LPARAM) {
  setItemText(hwnd(), IDC_EXIT_PASSWORD, platform::gbkToUtf16(enteredPassword_));
  SendDlgItemMessageW(hwnd(), IDC_EXIT_PASSWORD, EM_LIMITTEXT, kPasswordLimit, 0);
  SetFocus(item(IDC_EXIT_PASSWORD));
  return FALSE;  // the focus is placed already
}

void CDlgQuit::onOk() {
  enteredPassword_ = platform::utf16ToGbk(itemText(hwnd(), IDC_EXIT_PASSWORD));
  accepted_ = true;
  end(IDOK);
}

void CDlgQuit::onCancel() {
  accepted_ = false;
  end(IDCANCEL);
}

bool exitPasswordConfirmed(HWND owner, const std::string& exitPassword) {
  CDlgQuit dialog;
  dialog.runModal(owner);
  return dialog.accepted() && dialog.enteredPassword() == exitPassword;
}

}  // namespace orlaven::ui
