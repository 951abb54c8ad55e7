// COM for the switches that need it (/install, /uninstall), loaded only then:
// the program's ordinary start maps neither ole32.dll nor oleaut32.dll (nor
// what they pull in: combase, rpcrt4), which costs start-up time and memory.
//
//   const ComRuntime com;                 // loads ole32 and oleaut32, enters an STA
//   if (FAILED(com.result())) ...;        // a library, a function or CoInitializeEx failed
//   com.createInstance(CLSID_X, IID_IX, &p);
//   BSTR b = com.allocString(L"text"); ... com.freeString(b);
//
// One object per switch and thread; every interface and string must be released
// before it ends (CoUninitialize, then the libraries are unloaded).
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <oleauto.h>

#include <string>

namespace orlaven::ui {

class ComRuntime {
 public:
  ComRuntime();
  ~ComRuntime();
  ComRuntime(const ComRuntime&) = delete;
  ComRuntime& operator=(const ComRuntime&) = delete;

  // S_OK (or S_FALSE: this thread already had COM) once loaded and initialised.
  HRESULT result() const { return result_; }

  HRESULT createInstance(REFCLSID clsid, REFIID iid, void** out) const;
  // A BSTR holding the text (nullptr when out of memory); free it with freeString.
  BSTR allocString(const std::wstring& text) const;
  void freeString(BSTR text) const;

 private:
  using CoInitializeExFn = HRESULT(WINAPI*)(LPVOID, DWORD);
  using CoUninitializeFn = void(WINAPI*)();
  using CoCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
  using SysAllocStringLenFn = BSTR(WINAPI*)(const OLECHAR*, UINT);
  using SysFreeStringFn = void(WINAPI*)(BSTR);

  HMODULE ole32_ = nullptr;
  HMODULE oleaut32_ = nullptr;
  CoUninitializeFn uninitialize_ = nullptr;
  CoCreateInstanceFn createInstance_ = nullptr;
  SysAllocStringLenFn allocString_ = nullptr;
  SysFreeStringFn freeString_ = nullptr;
  HRESULT result_ = E_FAIL;
};

}  // namespace orlaven::ui
