#include "ui/com_runtime.h"

namespace orlaven::ui {
namespace {

// A system library by name, from the system folder only: never a file of the
// same name beside the program or in the current folder.
// LOAD_LIBRARY_SEARCH_SYSTEM32 needs Windows 8, or Windows 7 with KB2533623;
// without it the call fails with ERROR_INVALID_PARAMETER, and the plain load
// is safe for these two, which are Known DLLs (mapped from the system folder
// whatever the search order). Wine honours neither restriction: it loads its
// own builtin libraries.
HMODULE loadSystemLibrary(const wchar_t* name) {
  HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) module = LoadLibraryW(name);
  return module;
}

template <class Fn>
Fn function(HMODULE module, const char* name) {
  // GetProcAddress returns FARPROC; the caller names the real signature.
  return module == nullptr
             ? nullptr
             : reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

ComRuntime::ComRuntime() {
  ole32_ = loadSystemLibrary(L"ole32.dll");
  oleaut32_ = loadSystemLibrary(L"oleaut32.dll");
  const auto initialize = function<CoInitializeExFn>(ole32_, "CoInitializeEx");
  uninitialize_ = function<CoUninitializeFn>(ole32_, "CoUninitialize");
  createInstance_ = function<CoCreateInstanceFn>(ole32_, "CoCreateInstance");
  allocString_ = function<SysAllocStringLenFn>(oleaut32_, "SysAllocStringLen");
  freeString_ = function<SysFreeStringFn>(oleaut32_, "SysFreeString");
  if (initialize == nullptr || uninitialize_ == nullptr || createInstance_ == nullptr ||
      allocString_ == nullptr || freeString_ == nullptr) {
    result_ = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return;
  }
  result_ = initialize(nullptr, COINIT_APARTMENTTHREADED);
}

ComRuntime::~ComRuntime() {
  // Every successful CoInitializeEx (S_FALSE too) is balanced by one CoUninitialize.
  if (SUCCEEDED(result_)) uninitialize_();
  if (oleaut32_ != nullptr) FreeLibrary(oleaut32_);
  if (ole32_ != nullptr) FreeLibrary(ole32_);
}

HRESULT ComRuntime::createInstance(REFCLSID clsid, REFIID iid, void** out) const {
  if (FAILED(result_)) return result_;
  return createInstance_(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
}

BSTR ComRuntime::allocString(const std::wstring& text) const {
  if (FAILED(result_)) return nullptr;
  return allocString_(text.data(), static_cast<UINT>(text.size()));
}

void ComRuntime::freeString(BSTR text) const {
  if (freeString_ != nullptr) freeString_(text);
}

}  // namespace orlaven::ui
