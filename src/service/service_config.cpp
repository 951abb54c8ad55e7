#include "service/service_config.h"

#include "platform/folder_path.h"

namespace orlaven::service {

std::u16string quotedImagePath(const std::u16string& folder) {
  return u"\"" + platform::fileIn(folder, names::kServiceProgramU16.data()) + u"\"";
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
  return u"\"" + platform::fileIn(folder, names::kPanelProgramU16.data()) + u"\"";
}

}  // namespace orlaven::service
