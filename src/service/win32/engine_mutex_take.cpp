#include "service/win32/engine_mutex_take.h"

#include <windows.h>
// windows.h first: sddl.h and aclapi.h need its types.
#include <aclapi.h>
#include <sddl.h>

#include "platform/names.h"
#include "service/access_lists.h"
#include "service/engine_mutex.h"

namespace orlaven::service {

namespace {

std::wstring widenAscii(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// The owner of the object behind `handle` as a SID string; empty when it
// cannot be read. GetSecurityInfo needs READ_CONTROL on the handle.
std::string ownerOf(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  std::string text;
  LPWSTR wide = nullptr;
  if (owner != nullptr && ConvertSidToStringSidW(owner, &wide)) {
    for (const wchar_t* p = wide; *p; ++p) text.push_back(static_cast<char>(*p));
    LocalFree(wide);
  }
  LocalFree(descriptor);
  return text;
}

HANDLE createWith(const std::string& sddl, bool initiallyOwned) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(widenAscii(sddl).c_str(),
                                                            SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  SetLastError(ERROR_SUCCESS);
  const HANDLE h = CreateMutexW(&attributes, initiallyOwned, names::kEngineMutex);
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  SetLastError(error);
  return h;
}

}  // namespace

EngineMutex takeEngineMutex(platform::KernelHandle& mutex, const std::string& ownerSddl,
                            bool initiallyOwned) {
  const std::string sid = serviceSid(names::kService);
  HANDLE h = createWith(engineMutexSddl(ownerSddl, sid), initiallyOwned);
  DWORD error = GetLastError();
  if (h == nullptr && error == ERROR_INVALID_OWNER) {
    // The token may not assign that owner (a service SID not yet in the
    // token): the token's default owner, as an unnamed owner field gives.
    std::string withoutOwner = engineMutexSddl(ownerSddl, sid);
    withoutOwner.erase(0, withoutOwner.find("D:"));
    h = createWith(withoutOwner, initiallyOwned);
    error = GetLastError();
  }
  if (h != nullptr && error != ERROR_ALREADY_EXISTS) {
    mutex.reset(h);
    return EngineMutex::Taken;
  }
  if (h == nullptr && error != ERROR_ACCESS_DENIED) return EngineMutex::Taken;
  // The name exists. CreateMutex opened it with MUTEX_ALL_ACCESS (READ_CONTROL
  // included), or was refused that: then read only its owner, which needs
  // READ_CONTROL alone.
  platform::KernelHandle existing(
      h != nullptr ? h : OpenMutexW(READ_CONTROL, FALSE, names::kEngineMutex));
  const std::string owner = existing ? ownerOf(existing.get()) : std::string();
  return engineMutexOwnerTrusted(owner, sid) ? EngineMutex::HeldByEngine : EngineMutex::Refused;
}

bool engineMutexHeldByEngine() {
  const platform::KernelHandle existing(OpenMutexW(READ_CONTROL, FALSE, names::kEngineMutex));
  if (!existing) return false;  // no such name, or one we may not even read: a stranger's
  return engineMutexOwnerTrusted(ownerOf(existing.get()), serviceSid(names::kService));
}

bool tokenHoldsSid(const std::string& sid) {
  PSID wanted = nullptr;
  if (!ConvertStringSidToSidW(widenAscii(sid).c_str(), &wanted)) return false;
  BOOL member = FALSE;
  // A null token: the calling thread's impersonation token, else the process's.
  const bool held = CheckTokenMembership(nullptr, wanted, &member) && member;
  LocalFree(wanted);
  return held;
}

}  // namespace orlaven::service
