#include "win32ui/com_runtime.h"

#include "platform/win32/system_library.h"

namespace orlaven::ui {

// The libraries are never freed: after an out-of-process call COM keeps
// threads and objects in them beyond CoUninitialize, and a later use loads
// them again at no cost.
ComRuntime::ComRuntime() {
  const HMODULE ole32 = platform::loadSystemLibrary(L"ole32.dll");
  const HMODULE oleaut32 = platform::loadSystemLibrary(L"oleaut32.dll");
  const auto initialize = platform::functionIn<CoInitializeExFn>(ole32, "CoInitializeEx");
  uninitialize_ = platform::functionIn<CoUninitializeFn>(ole32, "CoUninitialize");
  createInstance_ = platform::functionIn<CoCreateInstanceFn>(ole32, "CoCreateInstance");
  allocString_ = platform::functionIn<SysAllocStringLenFn>(oleaut32, "SysAllocStringLen");
  freeString_ = platform::functionIn<SysFreeStringFn>(oleaut32, "SysFreeString");
  if (initialize == nullptr || uninitialize_ == nullptr || createInstance_ == nullptr ||
      allocString_ == nullptr || freeString_ == nullptr) {
    result_ = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return;
  }
  // COINIT_DISABLE_OLE1DDE: no OLE 1.0 DDE window, which none of our objects uses.
  const HRESULT hr = initialize(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  initialized_ = SUCCEEDED(hr);
  // RPC_E_CHANGED_MODE: COM runs on this thread already, in the other model;
  // calls work all the same, and that initialisation is not ours to end.
  result_ = initialized_ || hr == RPC_E_CHANGED_MODE ? S_OK : hr;
}

ComRuntime::~ComRuntime() {
  // Every successful CoInitializeEx (S_FALSE too) is balanced by one CoUninitialize.
  if (initialized_) uninitialize_();
}

HRESULT ComRuntime::createInstance(REFCLSID clsid, REFIID iid, void** out, DWORD context) const {
  if (FAILED(result_)) return result_;
  return createInstance_(clsid, nullptr, context, iid, out);
}

BSTR ComRuntime::allocString(const std::wstring& text) const {
  if (FAILED(result_)) return nullptr;
  return allocString_(text.data(), static_cast<UINT>(text.size()));
}

void ComRuntime::freeString(BSTR text) const {
  if (freeString_ != nullptr) freeString_(text);
}

}  // namespace orlaven::ui
