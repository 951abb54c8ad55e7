#include "service/service_config.h"

namespace orlaven::service {

std::u16string quotedImagePath(const std::u16string& folder) {
  return u"\"" + folder + u"\\OrlavenService.exe\"";
}

std::u16string multiString(const std::vector<std::u16string>& items) {
  std::u16string out;
  for (const std::u16string& item : items) {
    out += item;
    out.push_back(u'\0');
  }
  out.push_back(u'\0');
  return out;
}

std::u16string panelRunValue(const std::u16string& folder) {
  return u"\"" + folder + u"\\OrlavenPanel.exe\"";
}

}  // namespace orlaven::service
