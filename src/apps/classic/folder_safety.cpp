// GetDriveTypeW, GetVolumePathNameW, GetNamedSecurityInfoW,
// ConvertSecurityDescriptorToStringSecurityDescriptorW, GetTokenInformation
// and QueryServiceConfigW are documented by Microsoft. Windows keeps a real
// access list on every NTFS file; Wine makes one up from the Unix file's
// owner and mode bits (the prefix's user owns everything and the group and
// others' write bits show as Everyone's), so under Wine only a folder made
// writable for others is refused: the decision itself is tested on Windows'
// own access lists as SDDL (tests/unit/service/write_access_test.cpp).
#include "apps/classic/folder_safety.h"

#include <windows.h>
// windows.h first: the security headers need its types.
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/codepage.h"
#include "platform/folder_path.h"
#include "platform/names.h"
#include "platform/win32/handles.h"
#include "service/write_access.h"

namespace orlaven::service {

namespace {

std::string ascii(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

// The SID of the account running /install (an administrator: creating a
// service needs one), which owns what it created.
std::string ownSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const platform::KernelHandle token(raw);
  std::vector<unsigned char> buffer(256);
  DWORD needed = 0;
  std::string sid;
  if (GetTokenInformation(token.get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()),
                          &needed)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      const platform::LocalMemory<wchar_t*> owned(text);
      sid = ascii(text);
    }
  }
  return sid;
}

// The owner and DACL of `path` as SDDL; empty when they cannot be read.
std::string securityText(const std::wstring& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr,
                            &sd) != ERROR_SUCCESS) {
    return {};
  }
  const platform::LocalMemory<PSECURITY_DESCRIPTOR> descriptor(sd);
  wchar_t* text = nullptr;
  std::string sddl;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, what, &text,
                                                           nullptr)) {
    const platform::LocalMemory<wchar_t*> owned(text);
    sddl = ascii(text);
  }
  return sddl;
}

}  // namespace

std::wstring unsafeFolderReport(const std::wstring& folder) {
  const std::wstring advice =
      L"请改用安装包 Orlaven-<版本>-win64.msi（安装到 Program Files\\Orlaven），或把文件夹移到 "
      L"C:\\Program Files 下，再运行 /install。";
  wchar_t root[MAX_PATH + 1] = {};
  const UINT driveType =
      GetVolumePathNameW(folder.c_str(), root, MAX_PATH) ? GetDriveTypeW(root) : DRIVE_UNKNOWN;
  const std::u16string path(folder.begin(), folder.end());
  const std::u16string refused = refusedPathReason(path, driveType);
  if (!refused.empty()) {
    return L"安装被拒绝：" + folder + L"\n" + std::wstring(refused.begin(), refused.end()) + L"\n" +
           advice;
  }
  const std::vector<std::string> trusted = {ownSid()};
  std::wstring found;
  const struct {
    const wchar_t* name;  // null: the folder itself
    ObjectKind kind;
  } objects[] = {{nullptr, ObjectKind::Folder},
                 {names::kClassicProgram, ObjectKind::File},
                 {names::kServiceProgram, ObjectKind::File},
                 {names::kPanelProgram, ObjectKind::File},
                 {names::kConfigFileW.data(), ObjectKind::File}};
  for (const auto& o : objects) {
    const std::wstring target = o.name ? platform::fileIn(folder, o.name) : folder;
    if (o.name && GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    const std::string sddl = securityText(target);
    const WriteAccessVerdict v = judgeWriteAccess(sddl, o.kind, trusted);
    if (!v.parsed) {
      found += L"无法读取 " + target + L" 的访问权限。\n";
      continue;
    }
    if (v.safe()) continue;
    found += target + L" 除 SYSTEM、Administrators 与 TrustedInstaller 外还可由以下用户更改：";
    for (const std::string& w : v.writers) {
      const std::u16string text = platform::utf8ToUtf16(w);  // ASCII SIDs, Chinese in UTF-8
      found += L"\n  " + std::wstring(text.begin(), text.end());
    }
    found += L"\n";
  }
  if (found.empty()) return L"";
  return L"安装被拒绝：能改写这些文件的人即可控制本机时钟，并在每个登录的会话（包括管理员的）中运行"
         L"程序。\n" +
         found + advice;
}

std::wstring installedServiceFolder() {
  std::wstring folder;
  const platform::ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return folder;
  const platform::ServiceHandle service(
      OpenServiceW(manager.get(), names::kServiceW.data(), SERVICE_QUERY_CONFIG));
  if (!service) return folder;
  DWORD needed = 0;
  QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  std::vector<unsigned char> buffer(needed ? needed : 1);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (needed && QueryServiceConfigW(service.get(), config, needed, &needed)) {
    std::wstring image = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
    if (image.size() >= 2 && image.front() == L'"')
      image = image.substr(1, image.find(L'"', 1) - 1);
    const std::size_t slash = image.find_last_of(L'\\');
    if (slash != std::wstring::npos) folder = image.substr(0, slash);
  }
  return folder;
}

}  // namespace orlaven::service
