#include "apps/shared/exit_dialog.h"

#include <cstddef>

#include "platform/codepage.h"
#include "win32ui/resources/resource.h"

namespace orlaven::ui {

namespace {

// The edit takes no more than the longest password the configuration holds:
// 256 bytes in code page 936, where a Chinese character takes two. The edit's
// own limit counts characters, so it stops only an all-ASCII text in time.
constexpr std::size_t kPasswordLimitBytes = 256;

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
  if (message == WM_COMMAND && LOWORD(wParam) == IDC_EXIT_PASSWORD && HIWORD(wParam) == EN_CHANGE) {
    onPasswordChanged();
    return 0;
  }
  return handlers().dispatch(*this, message, wParam, lParam);
}

std::optional<LRESULT> CDlgQuit::onInitDialog(WPARAM, LPARAM) {
  setItemGbk(hwnd(), IDC_EXIT_PASSWORD, enteredPassword_);
  SendDlgItemMessageW(hwnd(), IDC_EXIT_PASSWORD, EM_LIMITTEXT, kPasswordLimitBytes, 0);
  SetFocus(item(IDC_EXIT_PASSWORD));
  return FALSE;  // the focus is placed already
}

// A change that takes the text beyond the byte limit is undone, as the edit
// does itself for a text beyond its character limit: typing or pasting more
// leaves the text and the caret as they were, with a beep.
void CDlgQuit::onPasswordChanged() {
  const std::u16string text = itemText(hwnd(), IDC_EXIT_PASSWORD);
  if (platform::utf16ToGbk(text).size() <= kPasswordLimitBytes) {
    lastFitting_ = text;
    DWORD caret = 0;
    SendDlgItemMessageW(hwnd(), IDC_EXIT_PASSWORD, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    lastCaret_ = caret;
    return;
  }
  setItemText(hwnd(), IDC_EXIT_PASSWORD, lastFitting_);  // fits: this change is kept
  SendDlgItemMessageW(hwnd(), IDC_EXIT_PASSWORD, EM_SETSEL, lastCaret_, lastCaret_);
  MessageBeep(MB_OK);
}

void CDlgQuit::onOk() {
  enteredPassword_ = itemGbk(hwnd(), IDC_EXIT_PASSWORD);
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
