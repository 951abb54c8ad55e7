#include "apps/classic/old_logon_task.h"

#include <windows.h>
// after windows.h, which it needs
#include <taskschd.h>

#include "platform/win32/handles.h"
#include "win32ui/com_runtime.h"

namespace orlaven::ui {
namespace {

// The task's name in the scheduler's root folder.
constexpr wchar_t kTaskName[] = L"Orlaven";

// "拒绝访问。(0x80070005)": the system's text for a failure, and its code.
std::wstring describe(HRESULT hr) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const platform::LocalMemory<wchar_t*> owned(text);
  std::wstring out = text != nullptr ? text : L"";
  while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' '))
    out.pop_back();
  wchar_t code[16];
  wsprintfW(code, L"0x%08X", static_cast<unsigned>(hr));
  if (hr == E_ACCESSDENIED) out += L"请以管理员身份运行。";
  return out + L"（" + code + L"）";
}

// The scheduler's root folder, or the failure on the way to it.
HRESULT openRootFolder(const ComRuntime& com, ComPtr<ITaskService>& service,
                       ComPtr<ITaskFolder>& folder) {
  HRESULT hr = com.createInstance(CLSID_TaskScheduler, IID_ITaskService, service.putVoid());
  if (FAILED(hr)) return hr;
  VARIANT none{};  // VT_EMPTY: this machine, the current user
  hr = service->Connect(none, none, none, none);
  if (FAILED(hr)) return hr;
  const Bstr root(com, L"\\");
  return service->GetFolder(root.get(), folder.put());
}

// Runs `act` on the scheduler's root folder inside a COM apartment, which
// outlives every interface used; the failure on the way there, or act's result.
template <class Act>
HRESULT onRootFolder(Act act) {
  const ComRuntime com;
  if (FAILED(com.result())) return com.result();
  ComPtr<ITaskService> service;
  ComPtr<ITaskFolder> folder;
  const HRESULT hr = openRootFolder(com, service, folder);
  return FAILED(hr) ? hr : act(com, folder);
}

}  // namespace

std::wstring removeOldLogonTask() {
  const HRESULT hr = onRootFolder([](const ComRuntime& com, const ComPtr<ITaskFolder>& folder) {
    const Bstr name(com, kTaskName);
    return folder->DeleteTask(name.get(), 0);
  });
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
      hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
    return L"";
  if (FAILED(hr)) return L"注意：旧版的计划任务“Orlaven”未能删除：" + describe(hr) + L"\n";
  return L"已删除旧版的计划任务“Orlaven”。\n";
}

}  // namespace orlaven::ui
