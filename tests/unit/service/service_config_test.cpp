#include "service/service_config.h"

#include <gtest/gtest.h>

namespace orlaven::service {
namespace {

// A folder whose Run value, quotes and NUL included, passes MAX_PATH would be
// registered and never start the panel: /install refuses such a folder.
TEST(PanelRunValue, FitsOnlyWithinMaxPath) {
  const std::u16string fixed = panelRunValue(u"");  // the quotes and "\OrlavenPanel.exe"
  ASSERT_EQ(fixed, u"\"\\OrlavenPanel.exe\"");
  const std::size_t room = kMaxRunValueUnits - 1 - fixed.size();  // the folder's own units
  struct Case {
    std::size_t folderUnits;
    bool fits;
  };
  for (const Case c : {Case{3, true}, Case{room - 1, true}, Case{room, true}, Case{room + 1, false},
                       Case{1000, false}}) {
    const std::u16string folder = u"C:" + std::u16string(c.folderUnits - 2, u'x');
    EXPECT_EQ(runValueFits(panelRunValue(folder)), c.fits) << c.folderUnits << " units";
  }
  EXPECT_EQ(panelRunValue(u"C:" + std::u16string(room - 2, u'x')).size() + 1, kMaxRunValueUnits);
  // A Chinese folder name counts in UTF-16 units, as the registry stores it.
  EXPECT_TRUE(runValueFits(panelRunValue(u"C:\\时间同步")));
}

}  // namespace
}  // namespace orlaven::service
