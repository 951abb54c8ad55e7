#include "service/engine_mutex.h"

#include <cctype>

#include "util/format_text.h"

namespace orlaven::service {

namespace {

// SID strings compare without regard to the case of the "S" (the API writes
// it upper case; a hand-written one may not be).
bool sameSid(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

bool engineMutexOwnerTrusted(std::string_view ownerSid, std::string_view serviceSid) {
  if (ownerSid.empty()) return false;
  return sameSid(ownerSid, kSystemSid) || sameSid(ownerSid, kAdministratorsSid) ||
         (!serviceSid.empty() && sameSid(ownerSid, serviceSid));
}

std::string engineMutexSddl(std::string_view owner, const std::string& serviceSid) {
  char rights[16];
  formatText(rights, sizeof(rights), "0x%08x", kMutexAllAccess);
  std::string sddl = "O:";
  sddl.append(owner).append("D:P");
  for (const std::string& sid : {std::string("SY"), std::string("BA"), serviceSid}) {
    sddl.append("(A;;").append(rights).append(";;;").append(sid).push_back(')');
  }
  return sddl;
}

}  // namespace orlaven::service
