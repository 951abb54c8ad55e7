#include "apps/shared/tray.h"

#include <shellapi.h>

#include "win32ui/dialog.h"
#include "win32ui/icons.h"
#include "win32ui/resources/resource.h"
#include "win32ui/texts.h"

namespace orlaven::ui {

namespace {}  // namespace

TrayIcon::TrayIcon(HWND owner) : owner_(owner) {
  reloadIcons();
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  // An elevated process does not receive this broadcast from the (unelevated)
  // shell unless it lets it through its message filter.
  if (taskbarCreated_ != 0)
    ChangeWindowMessageFilterEx(owner_, taskbarCreated_, MSGFLT_ALLOW, nullptr);
}

NOTIFYICONDATAW TrayIcon::description() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  const HICON icon = failed_ && failedIcon_ ? failedIcon_.get() : icon_.get();
  data.hIcon = icon ? icon : LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  static_assert(sizeof text::kTrayTitle <= sizeof data.szTip);
  const wchar_t* tip =
      reinterpret_cast<const wchar_t*>(tip_.empty() ? text::kTrayTitle : tip_.c_str());
  lstrcpynW(data.szTip, tip, static_cast<int>(std::size(data.szTip)));
  return data;
}

bool TrayIcon::present() const {
  // A modification that changes nothing succeeds only for an icon the shell holds.
  NOTIFYICONDATAW probe{};
  probe.cbSize = sizeof probe;
  probe.hWnd = owner_;
  probe.uID = kTrayIconId;
  return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

bool TrayIcon::add() {
  NOTIFYICONDATAW data = description();
  if (Shell_NotifyIconW(NIM_ADD, &data)) return true;
  // Refused: either the icon is already there (fine), or the shell was busy
  // (it may still be starting); one more try.
  if (present()) return true;
  return Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void TrayIcon::remove() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kTrayIconId;
  // A busy shell can drop the request; an icon left behind after a restore
  // would stay in the tray beside the shown panel, so one more try.
  if (!Shell_NotifyIconW(NIM_DELETE, &data) && present()) Shell_NotifyIconW(NIM_DELETE, &data);
}

void TrayIcon::reloadIcons() {
  // The notification area shows small icons (SM_CXSMICON) at the DPI of the
  // taskbar's monitor. LoadIconMetric(LIM_SMALL) would pick the same size but
  // lives in Common Controls 6, which this program does not load (its controls
  // keep the classic look); the metric at the window's DPI is the same number.
  const int size = smallIconSize(windowDpi(owner_));
  platform::IconHandle icon = loadIconAt(IDR_MAINFRAME, size);
  platform::IconHandle failedIcon = loadIconAt(IDI_SYNC_FAILED, size);
  if (!icon && iconSize_ != 0) return;  // keep the icons there are
  iconSize_ = size;
  icon_ = std::move(icon);
  failedIcon_ = std::move(failedIcon);
  // The shell copies the icon: the old handles may go once it has the new one.
  NOTIFYICONDATAW data = description();
  Shell_NotifyIconW(NIM_MODIFY, &data);  // refused when the icon is not there
}

void TrayIcon::showStatus(const std::u16string& tip, bool failed) {
  // The same state again (a session panel gets it with every snapshot): no
  // call to the shell, whose answer the panel's labels would wait behind.
  if (tip == tip_ && failed == failed_) return;
  tip_ = tip;
  failed_ = failed;
  NOTIFYICONDATAW data = description();
  // Refused while the panel is shown (no icon): add() uses the new state.
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayIcon::showMenu() {
  platform::MenuHandle menu(LoadMenuW(programInstance(), MAKEINTRESOURCEW(IDR_TRAY_MENU)));
  if (!menu) return;
  HMENU popup = GetSubMenu(menu.get(), 0);
  if (popup == nullptr) return;

  POINT cursor{};
  GetCursorPos(&cursor);
  SetMenuDefaultItem(popup, 0, TRUE);  // "立即同步", drawn bold
  // The menu closes on a click elsewhere only when its owner is the foreground
  // window; the panel may be hidden, so bring it forward explicitly.
  SetForegroundWindow(owner_);
  TrackPopupMenu(popup, 0, cursor.x, cursor.y, 0, owner_, nullptr);
  // Lets the owner's queue move on, so a second right click opens the menu again
  // instead of being swallowed by the closing one.
  PostMessageW(owner_, WM_NULL, 0, 0);
}

}  // namespace orlaven::ui
