#include "service/engine_mutex.h"

#include <gtest/gtest.h>

#include "service/access_lists.h"

namespace orlaven::service {
namespace {

// Owners as GetSecurityInfo and ConvertSidToStringSid report them: only
// those a standard user can never make the owner of an object count as an
// engine's mutex; a user's (also an administrator's own account, which an
// unelevated process may assign) or LOCAL SERVICE's (shared by many services)
// is a stranger's.
TEST(EngineMutexOwner, OnlySystemAdministratorsAndTheServiceAreTrusted) {
  const std::string orlaven = serviceSid("Orlaven");
  struct Case {
    std::string owner;
    bool trusted;
  };
  const Case cases[] = {
      {"S-1-5-18", true},                                        // SYSTEM
      {"S-1-5-32-544", true},                                    // Administrators
      {orlaven, true},                                           // NT SERVICE\Orlaven
      {"s-1-5-18", true},                                        // case of the S
      {"S-1-5-21-1004336348-1177238915-682003330-1001", false},  // a desk user
      {"S-1-5-21-1004336348-1177238915-682003330-500",
       false},                              // the built-in Administrator account
      {"S-1-5-19", false},                  // LOCAL SERVICE
      {"S-1-5-32-545", false},              // Users
      {"S-1-1-0", false},                   // Everyone
      {serviceSid("OtherService"), false},  // another service
      {"S-1-5-18-1", false},                // a longer SID with the prefix
      {"S-1-5-1", false},                   // a shorter one
      {"", false},                          // unreadable owner
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engineMutexOwnerTrusted(c.owner, orlaven), c.trusted) << c.owner;
  }
  // Without a service SID (none known) the service's owner cannot match an empty one.
  EXPECT_FALSE(engineMutexOwnerTrusted("", ""));
  EXPECT_TRUE(engineMutexOwnerTrusted("S-1-5-32-544", ""));
}

// The descriptor as ConvertStringSecurityDescriptorToSecurityDescriptor reads
// it: owner first, a protected list, MUTEX_ALL_ACCESS to the three and no
// entry for users, interactive or everyone.
TEST(EngineMutexOwner, DescriptorStringsOfBothCreators) {
  const std::string sid = "S-1-5-80-1-2-3-4-5";
  EXPECT_EQ(engineMutexSddl("BA", sid),
            "O:BAD:P(A;;0x001f0001;;;SY)(A;;0x001f0001;;;BA)(A;;0x001f0001;;;S-1-5-80-1-2-3-4-5)");
  EXPECT_EQ(engineMutexSddl(sid, sid),
            "O:S-1-5-80-1-2-3-4-5D:P(A;;0x001f0001;;;SY)(A;;0x001f0001;;;BA)"
            "(A;;0x001f0001;;;S-1-5-80-1-2-3-4-5)");
  // Every owner the creators write is one the decision trusts.
  EXPECT_TRUE(engineMutexOwnerTrusted(kAdministratorsSid, sid));
  EXPECT_TRUE(engineMutexOwnerTrusted(sid, sid));
}

}  // namespace
}  // namespace orlaven::service
