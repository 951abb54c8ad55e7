// The program's icon in the notification area, owned by the main panel, and
// the tray menu (menu 131) that a right click on it opens.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <string>

#include "apps/shared/panel_ids.h"
#include "platform/win32/handles.h"

namespace orlaven::ui {

class TrayIcon {
 public:
  // Loads the icons at the notification area's size and learns the shell's
  // "TaskbarCreated" broadcast, letting it through the UI privilege filter of
  // an elevated process.
  explicit TrayIcon(HWND owner);

  // Adds the icon with the tip "NTP时钟同步"; mouse events over it reach the
  // owner as kTrayCallbackMessage. An icon already there counts as added. A
  // refused addition is tried once more at once. True when the icon is there;
  // false when the shell refused it (busy at logon, or not running yet): the
  // caller keeps the program visible and tries again later.
  bool add();

  // Loads both icons again at the small-icon size of the owner's current DPI,
  // and shows the new one when the icon is there. For TaskbarCreated,
  // WM_DPICHANGED and display changes.
  void reloadIcons();

  // The edge of the loaded icons in pixels.
  int iconSize() const { return iconSize_; }

  // Removes the icon; nothing happens when it is not there.
  void remove();

  // The tip (at most 127 units) and the icon from now on: icon 128, or its
  // failure variant while the last cycle failed. Applied at once when the icon
  // is there, else at the next add().
  void showStatus(const std::u16string& tip, bool failed);

  // The message id of the shell's restart broadcast (0 when unknown).
  UINT taskbarCreatedMessage() const { return taskbarCreated_; }

  // Opens the pop-up of menu 131 at the cursor with its first item as the
  // default, and returns when it closes. A chosen item reaches the owner as a
  // WM_COMMAND posted by the menu.
  void showMenu();

 private:
  NOTIFYICONDATAW description() const;
  bool present() const;

  HWND owner_;
  int iconSize_ = 0;
  platform::IconHandle icon_;
  platform::IconHandle failedIcon_;  // icon 128 with a red mark
  std::u16string tip_;               // empty: the plain tip
  bool failed_ = false;
  UINT taskbarCreated_ = 0;
};

}  // namespace orlaven::ui
