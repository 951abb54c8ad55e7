// A thin dialog layer over the Win32 dialog manager: dialogs from templates,
// bound to their C++ object at WM_INITDIALOG and handled through a per-class
// table (message -> member, command id -> member), plus small helpers for the
// text of controls and for message boxes.
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orlaven::ui {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

// The module that holds the resources (the program itself).
HINSTANCE programInstance();

class Dialog {
 public:
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog modally with `owner` disabled meanwhile; the value given to
  // end(), or -1 when the dialog could not be created.
  INT_PTR runModal(HWND owner);

  // Creates the dialog modeless, shown only if its template says so. Null when
  // it could not be created.
  HWND createModeless(HWND owner);

  // The window while it exists, else null.
  HWND hwnd() const { return hwnd_; }
  HWND item(int id) const { return GetDlgItem(hwnd_, id); }

 protected:
  explicit Dialog(int templateId) : templateId_(templateId) {}

  // Ends a modal run with `result`.
  void end(INT_PTR result) { EndDialog(hwnd_, result); }

  // Every message from WM_INITDIALOG to WM_NCDESTROY. A value marks the message
  // handled and is its result (for WM_INITDIALOG: true lets the system place the
  // focus); nothing lets the dialog manager's default processing run.
  virtual std::optional<LRESULT> handle(UINT message, WPARAM wParam, LPARAM lParam) = 0;

 private:
  static INT_PTR CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  int templateId_;
  HWND hwnd_ = nullptr;
};

// A dialog class's handlers. Commands are matched by their 16-bit identifier
// alone, so a button click and a menu choice with the same id are one command.
template <class D>
struct HandlerTable {
  using MessageHandler = std::optional<LRESULT> (D::*)(WPARAM, LPARAM);
  using CommandHandler = void (D::*)();
  struct Message {
    UINT message;
    MessageHandler handler;
  };
  struct Command {
    WORD id;
    CommandHandler handler;
  };

  std::span<const Message> messages;
  std::span<const Command> commands;

  std::optional<LRESULT> dispatch(D& self, UINT message, WPARAM wParam, LPARAM lParam) const {
    if (message == WM_COMMAND) {
      for (const Command& c : commands) {
        if (c.id == LOWORD(wParam)) {
          (self.*c.handler)();
          return 0;
        }
      }
    }
    for (const Message& m : messages) {
      if (m.message == message) return (self.*m.handler)(wParam, lParam);
    }
    return std::nullopt;
  }
};

// Text exchange with controls, in UTF-16.
std::u16string itemText(HWND dialog, int id);
void setItemText(HWND dialog, int id, std::u16string_view text);

// The program's GBK text into and out of controls: the one place where GBK
// becomes UTF-16 on its way to a window, and UTF-16 from a window becomes GBK.
std::string itemGbk(HWND dialog, int id);
void setItemGbk(HWND dialog, int id, std::string_view gbk);

// The program's display name: its file name without the extension.
const std::wstring& programDisplayName();

// A message box captioned with the program's display name.
int showMessage(HWND owner, std::u16string_view text, UINT flags);

}  // namespace orlaven::ui
