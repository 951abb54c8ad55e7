// Messages to the program's windows with a bound on the wait: a hung or busy
// program must not hang the harness (SMTO_ABORTIFHUNG gives up at once on a
// window that has not read its queue for 5 s; the timeout bounds the rest).
#pragma once

#include <windows.h>

#include <optional>

namespace harness {

// How long a message may take to be answered, in ms.
constexpr UINT kSendTimeoutMs = 3000;

// The window's answer to the message, or nothing when it did not answer in time.
inline std::optional<LRESULT> sendWithTimeout(HWND window, UINT message, WPARAM wParam = 0,
                                              LPARAM lParam = 0, UINT timeoutMs = kSendTimeoutMs) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, timeoutMs, &result) ==
      0) {
    return std::nullopt;
  }
  return static_cast<LRESULT>(result);
}

}  // namespace harness
