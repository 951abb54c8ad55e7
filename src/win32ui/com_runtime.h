// COM for the few places that need it (/install and /uninstall: the task
// scheduler; "日 志" from an elevated program: the desktop shell), loaded only
// then: the program's ordinary start maps neither ole32.dll nor oleaut32.dll
// (nor what they pull in: combase, rpcrt4), which costs start-up time and memory.
//
//   const ComRuntime com;                 // loads ole32 and oleaut32, enters an STA
//   if (FAILED(com.result())) ...;        // a library, a function or CoInitializeEx failed
//   ComPtr<IX> p;
//   com.createInstance(CLSID_X, IID_IX, p.putVoid());                        // in-process
//   com.createInstance(CLSID_Y, IID_IY, q.putVoid(), CLSCTX_LOCAL_SERVER);   // another process
//   const Bstr text(com, L"text"); ... text.get() ...                       // freed once
//
// One object per use and thread; every interface and string must be released
// before it ends (then CoUninitialize, when this object initialised COM).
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

  // S_OK once loaded and usable on this thread (COM initialised here, or
  // already running on it before); else why not.
  HRESULT result() const { return result_; }

  // CoCreateInstance in `context`: CLSCTX_INPROC_SERVER (a DLL in this
  // process) or CLSCTX_LOCAL_SERVER (an object of another process, e.g. the
  // desktop shell's).
  HRESULT createInstance(REFCLSID clsid, REFIID iid, void** out,
                         DWORD context = CLSCTX_INPROC_SERVER) const;

 private:
  friend class Bstr;
  // A BSTR holding the text (nullptr when out of memory); free it with freeString.
  BSTR allocString(const std::wstring& text) const;
  void freeString(BSTR text) const;

  using CoInitializeExFn = HRESULT(WINAPI*)(LPVOID, DWORD);
  using CoUninitializeFn = void(WINAPI*)();
  using CoCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
  using SysAllocStringLenFn = BSTR(WINAPI*)(const OLECHAR*, UINT);
  using SysFreeStringFn = void(WINAPI*)(BSTR);

  CoUninitializeFn uninitialize_ = nullptr;
  CoCreateInstanceFn createInstance_ = nullptr;
  SysAllocStringLenFn allocString_ = nullptr;
  SysFreeStringFn freeString_ = nullptr;
  // Whether this object's CoInitializeEx succeeded (S_OK or S_FALSE), and so
  // owes one CoUninitialize.
  bool initialized_ = false;
  HRESULT result_ = E_FAIL;
};

// One BSTR holding a copy of `text`, freed once, through the runtime that made
// it (which outlives it). Null when out of memory or COM is not loaded.
class Bstr {
 public:
  Bstr(const ComRuntime& com, const std::wstring& text) : com_(com), b_(com.allocString(text)) {}
  ~Bstr() {
    if (b_ != nullptr) com_.freeString(b_);
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return b_; }
  bool ok() const { return b_ != nullptr; }
  // The string as a VARIANT of type VT_BSTR that borrows it, for automation
  // calls that take their arguments as VARIANTs; valid while this object lives.
  VARIANT variant() const {
    VARIANT v{};
    v.vt = VT_BSTR;
    v.bstrVal = b_;
    return v;
  }

 private:
  const ComRuntime& com_;
  BSTR b_;
};

// A COM interface pointer, released once. Move-less and copy-less: it lives
// in one scope, inside the ComRuntime's.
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
  explicit operator bool() const { return p_ != nullptr; }
  // For a call that hands out a new reference (the pointer must be empty).
  Interface** put() { return &p_; }
  void** putVoid() { return reinterpret_cast<void**>(&p_); }

 private:
  Interface* p_ = nullptr;
};

}  // namespace orlaven::ui
