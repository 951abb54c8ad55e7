#include "service/access_lists.h"

#include <gtest/gtest.h>

namespace orlaven::service {
namespace {

// "NT SERVICE\TrustedInstaller" is the service SID that Windows shows on its
// own system files; deriving it from the name proves the derivation.
TEST(ServiceSid, DerivedFromTheNameAsWindowsDoes) {
  EXPECT_EQ(serviceSid("TrustedInstaller"),
            "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
  EXPECT_EQ(serviceSid("trustedinstaller"),
            serviceSid("TRUSTEDINSTALLER"));  // case does not matter
  EXPECT_NE(serviceSid("Orlaven"), serviceSid("TrustedInstaller"));
}

// The exact strings: a changed right shows here before it reaches a desk.
TEST(AccessLists, PipeAndLogFileEntries) {
  const std::string sid = "S-1-5-80-1-2-3-4-5";
  EXPECT_EQ(pipeSddl(sid),
            "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-80-1-2-3-4-5)(A;;0x0012008b;;;IU)"
            "S:(ML;;NW;;;ME)");
  EXPECT_EQ(logFileAceSddl(sid), "(A;;0x0012019f;;;S-1-5-80-1-2-3-4-5)");
  EXPECT_EQ(kPipeUserAccess & 0x4, 0u);  // FILE_CREATE_PIPE_INSTANCE stays with the service
}

}  // namespace
}  // namespace orlaven::service
