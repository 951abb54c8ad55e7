#include "win32ui/launch_unelevated.h"

#include <windows.h>
// after windows.h, which they need
#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shobjidl.h>

#include "win32ui/com_runtime.h"

namespace orlaven::ui {
namespace {

// The desktop shell's automation object (Shell.Application of Explorer's own
// process): the desktop window's folder view, reached through ShellWindows.
bool desktopShellDispatch(const ComRuntime& com, ComPtr<IShellDispatch2>& dispatch) {
  ComPtr<IShellWindows> windows;
  if (FAILED(com.createInstance(CLSID_ShellWindows, IID_IShellWindows, windows.putVoid(),
                                CLSCTX_LOCAL_SERVER)))
    return false;
  VARIANT empty{};  // VT_EMPTY
  long desktopWindow = 0;
  ComPtr<IDispatch> desktop;
  if (windows->FindWindowSW(&empty, &empty, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH,
                            desktop.put()) != S_OK ||
      !desktop)
    return false;
  ComPtr<IServiceProvider> services;
  if (FAILED(desktop->QueryInterface(IID_IServiceProvider, services.putVoid()))) return false;
  ComPtr<IShellBrowser> browser;
  if (FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.putVoid())))
    return false;
  ComPtr<IShellView> view;
  if (FAILED(browser->QueryActiveShellView(view.put()))) return false;
  ComPtr<IDispatch> background;
  if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.putVoid())))
    return false;
  ComPtr<IShellFolderViewDual> folderView;
  if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.putVoid())))
    return false;
  ComPtr<IDispatch> application;
  if (FAILED(folderView->get_Application(application.put()))) return false;
  return SUCCEEDED(application->QueryInterface(IID_IShellDispatch2, dispatch.putVoid()));
}

}  // namespace

bool launchUnelevated(const std::wstring& program, const std::wstring& arguments,
                      const std::wstring& directory) {
  const HWND shellWindow = GetShellWindow();
  if (shellWindow == nullptr) return false;  // no desktop shell in this session
  const ComRuntime com;
  if (FAILED(com.result())) return false;
  ComPtr<IShellDispatch2> shell;
  if (!desktopShellDispatch(com, shell)) return false;

  const Bstr file(com, program);
  const Bstr args(com, arguments);
  const Bstr dir(com, directory);
  const Bstr verb(com, L"open");
  if (!file.ok() || !args.ok() || !dir.ok() || !verb.ok()) return false;
  VARIANT show{};
  show.vt = VT_I4;
  show.lVal = SW_SHOWNORMAL;
  // The shell starts the program, which should come to the front: allow the
  // shell's process to take the foreground this once.
  DWORD shellProcess = 0;
  GetWindowThreadProcessId(shellWindow, &shellProcess);
  if (shellProcess != 0) AllowSetForegroundWindow(shellProcess);
  return SUCCEEDED(
      shell->ShellExecute(file.get(), args.variant(), dir.variant(), verb.variant(), show));
}

}  // namespace orlaven::ui
