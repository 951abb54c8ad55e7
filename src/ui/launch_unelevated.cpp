#include "ui/launch_unelevated.h"

#include <windows.h>
// after windows.h, which they need
#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shobjidl.h>

namespace orlaven::ui {
namespace {

// COM, loaded for one launch. ole32 and oleaut32 cost a megabyte and part of
// the start-up time, and the tray program needs them only here.
class LateCom {
 public:
  LateCom() {
    ole32_ = load(L"ole32.dll");
    oleaut32_ = load(L"oleaut32.dll");
    if (ole32_ == nullptr || oleaut32_ == nullptr) return;
    initialize_ = function<decltype(&CoInitializeEx)>(ole32_, "CoInitializeEx");
    uninitialize_ = function<decltype(&CoUninitialize)>(ole32_, "CoUninitialize");
    create = function<decltype(&CoCreateInstance)>(ole32_, "CoCreateInstance");
    allocString = function<decltype(&SysAllocString)>(oleaut32_, "SysAllocString");
    freeString = function<decltype(&SysFreeString)>(oleaut32_, "SysFreeString");
    if (!initialize_ || !uninitialize_ || !create || !allocString || !freeString) return;
    const HRESULT result = initialize_(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // RPC_E_CHANGED_MODE: COM runs on this thread already, in the other model;
    // out-of-process calls work all the same, and it is not ours to end.
    initialized_ = SUCCEEDED(result);
    ready_ = initialized_ || result == RPC_E_CHANGED_MODE;
  }
  ~LateCom() {
    if (initialized_) uninitialize_();
    // The libraries stay: COM keeps threads and objects in them after the call.
  }
  LateCom(const LateCom&) = delete;
  LateCom& operator=(const LateCom&) = delete;

  bool ready() const { return ready_; }

  decltype(&CoCreateInstance) create = nullptr;
  decltype(&SysAllocString) allocString = nullptr;
  decltype(&SysFreeString) freeString = nullptr;

 private:
  static HMODULE load(const wchar_t* name) {
    // From System32 only, never from the program's folder or the current one.
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Windows 7 without KB2533623 knows no such flag; both are Known DLLs,
    // which the loader takes from System32 anyway.
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) module = LoadLibraryW(name);
    return module;
  }
  template <class Function>
  static Function function(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }

  HMODULE ole32_ = nullptr;
  HMODULE oleaut32_ = nullptr;
  decltype(&CoInitializeEx) initialize_ = nullptr;
  decltype(&CoUninitialize) uninitialize_ = nullptr;
  bool initialized_ = false;
  bool ready_ = false;
};

// A COM interface pointer released once.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  Interface* operator->() const { return p_; }
  Interface** put() { return &p_; }
  void** putVoid() { return reinterpret_cast<void**>(&p_); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  Interface* p_ = nullptr;
};

// A BSTR variant, freed once.
class BstrVariant {
 public:
  BstrVariant(const LateCom& com, const std::wstring& text) : com_(com) {
    value_.vt = VT_BSTR;
    value_.bstrVal = com.allocString(text.c_str());
  }
  ~BstrVariant() {
    if (value_.bstrVal != nullptr) com_.freeString(value_.bstrVal);
  }
  BstrVariant(const BstrVariant&) = delete;
  BstrVariant& operator=(const BstrVariant&) = delete;
  bool ok() const { return value_.bstrVal != nullptr; }
  const VARIANT& get() const { return value_; }

 private:
  const LateCom& com_;
  VARIANT value_{};
};

// The desktop shell's automation object (Shell.Application of Explorer's own
// process): the desktop window's folder view, reached through ShellWindows.
bool desktopShellDispatch(const LateCom& com, ComPtr<IShellDispatch2>& dispatch) {
  ComPtr<IShellWindows> windows;
  if (FAILED(com.create(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                        windows.putVoid())))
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
  const LateCom com;
  if (!com.ready()) return false;
  ComPtr<IShellDispatch2> shell;
  if (!desktopShellDispatch(com, shell)) return false;

  const BstrVariant file(com, program);
  const BstrVariant args(com, arguments);
  const BstrVariant dir(com, directory);
  const BstrVariant verb(com, L"open");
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
      shell->ShellExecute(file.get().bstrVal, args.get(), dir.get(), verb.get(), show));
}

}  // namespace orlaven::ui
