#include "win32ui/dialog.h"

#include <vector>

#include "platform/codepage.h"
#include "platform/win32/program_folder.h"
#include "platform/win32/wide_text.h"

namespace orlaven::ui {

namespace {

// Messages whose result the dialog procedure returns itself instead of through
// DWLP_MSGRESULT.
bool returnsDirectly(UINT message) {
  switch (message) {
    case WM_INITDIALOG:
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_QUERYDRAGICON:
    case WM_VKEYTOITEM:
      return true;
    default:
      return false;
  }
}

// Puts a new dialog in the middle of its visible owner, or of the work area
// when the owner is hidden (a docked panel), kept inside the work area.
void centre(HWND dialog) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  const bool ownerShown = owner != nullptr && IsWindowVisible(owner);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(ownerShown ? owner : dialog, MONITOR_DEFAULTTOPRIMARY),
                       &monitor)) {
    return;
  }
  const RECT work = monitor.rcWork;
  RECT around = work;
  if (ownerShown) GetWindowRect(owner, &around);
  RECT box{};
  GetWindowRect(dialog, &box);
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  int x = around.left + ((around.right - around.left) - width) / 2;
  int y = around.top + ((around.bottom - around.top) - height) / 2;
  if (x + width > work.right) x = work.right - width;
  if (y + height > work.bottom) y = work.bottom - height;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

HINSTANCE programInstance() {
  return GetModuleHandleW(nullptr);
}

Dialog::~Dialog() {
  // A modeless dialog that outlives its object would call into freed memory.
  if (hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
    DestroyWindow(hwnd_);
  }
}

INT_PTR Dialog::runModal(HWND owner) {
  return DialogBoxParamW(programInstance(), MAKEINTRESOURCEW(templateId_), owner, procedure,
                         reinterpret_cast<LPARAM>(this));
}

HWND Dialog::createModeless(HWND owner) {
  return CreateDialogParamW(programInstance(), MAKEINTRESOURCEW(templateId_), owner, procedure,
                            reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK Dialog::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    self->hwnd_ = hwnd;
    centre(hwnd);  // before the dialog's own initialisation, which may place it elsewhere
  } else {
    self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  // Messages before WM_INITDIALOG (WM_SETFONT, ...) have no object yet.
  if (self == nullptr) return FALSE;

  const std::optional<LRESULT> result = self->handle(message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    self->hwnd_ = nullptr;
  }
  if (!result) return FALSE;
  if (returnsDirectly(message)) return static_cast<INT_PTR>(*result);
  SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, *result);
  return TRUE;
}

std::u16string itemText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return {};
  const int length = GetWindowTextLengthW(control);
  if (length <= 0) return {};
  std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
  const int copied = GetWindowTextW(control, buffer.data(), length + 1);
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()),
                        static_cast<size_t>(copied > 0 ? copied : 0));
}

void setItemText(HWND dialog, int id, std::u16string_view text) {
  const std::u16string terminated(text);
  SetDlgItemTextW(dialog, id, platform::wideChars(terminated));
}

std::string itemGbk(HWND dialog, int id) {
  return platform::utf16ToGbk(itemText(dialog, id));
}

void setItemGbk(HWND dialog, int id, std::string_view gbk) {
  setItemText(dialog, id, platform::gbkToUtf16(gbk));
}

const std::wstring& programDisplayName() {
  static const std::wstring name = [] {
    const std::wstring full = platform::programPath();
    const auto slash = full.find_last_of(L"\\/");
    std::wstring file = slash == std::wstring::npos ? full : full.substr(slash + 1);
    const auto dot = file.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0) file.resize(dot);
    return file.empty() ? std::wstring(L"Orlaven") : file;
  }();
  return name;
}

int showMessage(HWND owner, std::u16string_view text, UINT flags) {
  const std::u16string terminated(text);
  return MessageBoxW(owner, platform::wideChars(terminated), programDisplayName().c_str(), flags);
}

}  // namespace orlaven::ui
