/*
 * Checks how an installation place is judged by who could alter it. judgeWriteAccess reads a
 * security descriptor string for a folder or a file and returns whether it was understood, who may
 * write, and a verdict of safe. refusedPathReason looks only at the path and a drive type and
 * returns an empty text when the place is acceptable. Both lean towards refusal: what cannot be
 * read is not called safe.
 */
#include "service/write_access.h"

#include <gtest/gtest.h>

namespace orlaven::service {
namespace {

// Access lists as Windows shows them (icacls / ConvertSecurityDescriptorTo-
// StringSecurityDescriptorW) for the places an Orlaven folder may lie in.
TEST(WriteAccess, FoldersByWhoMayWriteThem) {
  // A service SID with full access in the first case below, which must not be listed as a writer.
  const std::string ti = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  // Each expected writer is one entry's account with the rights that matter, in the order of the
  // entries. For example 0x1301bf holds 0x2 (create files), 0x4 (create folders), 0x100 (write
  // attributes) and 0x10000 (delete), but not 0x40 (delete children), so four rights are named.
  // 0x1200a9 holds none of these and names nobody. An owner is listed even without an entry,
  // because owning an object lets an account change its access list.
  const struct {
    const char* where;
    std::string sddl;
    std::vector<std::string> writers;  // empty: safe
  } cases[] = {
      {"a folder below Program Files (inherited from it)",
       "O:BAG:SYD:AI(A;ID;FA;;;" + ti + ")(A;CIIOID;GA;;;" + ti +
           ")(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;0x1200a9;;;"
           "BU)"
           "(A;OICIIOID;GXGR;;;BU)(A;OICIIOID;GA;;;CO)(A;ID;0x1200a9;;;AC)(A;OICIIOID;GXGR;;;AC)",
       {}},
      {"a folder made at the root of C: (Authenticated Users may change what is in it)",
       "O:BAG:S-1-5-21-1-2-3-513D:AI(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;FA;;;SY)"
       "(A;OICIIOID;GA;;;SY)(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)(A;ID;0x1301bf;;;AU)"
       "(A;OICIIOID;SDGXGWGR;;;AU)",
       {"AU（创建文件、创建文件夹、写入属性、删除）", "AU（创建文件、删除）"}},
      {"Users may add files (a shared tools folder)",
       "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200af;;;BU)",
       {"BU（创建文件、创建文件夹）"}},
      {"Everyone full control",
       "O:BAD:(A;OICI;FA;;;WD)",
       {"WD（创建文件、创建文件夹、写入属性、删除、删除子项、更改权限、取得所有权）"}},
      {"Users may delete what is in it, and so replace it",
       "O:BAD:(A;;FA;;;BA)(A;;0x1200e9;;;BU)",
       {"BU（删除子项）"}},
      {"Users may change the access list", "O:BAD:(A;;FA;;;BA)(A;;WDRC;;;BU)", {"BU（更改权限）"}},
      {"Users may take ownership", "O:BAD:(A;;FA;;;BA)(A;;0x00080000;;;BU)", {"BU（取得所有权）"}},
      {"only new files would be Users' to write (inherit only)",
       "O:BAD:(A;OICI;FA;;;BA)(A;OIIO;FW;;;BU)",
       {"BU（创建文件、创建文件夹、写入属性）"}},
      {"a user owns it",
       "O:S-1-5-21-1-2-3-1001D:(A;;FA;;;BA)",
       {"所有者 S-1-5-21-1-2-3-1001（更改权限）"}},
      {"CREATOR OWNER alone: only what each creates, and creating is judged",
       "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;OICIIO;FA;;;CO)(A;;0x1200a9;;;BU)",
       {}},
      {"a deny entry does not make a grant safe",
       "O:BAD:(D;;FW;;;BU)(A;;FA;;;BU)",
       {"BU（创建文件、创建文件夹、写入属性、删除、删除子项、更改权限、取得所有权）"}},
      {"a conditional allow entry grants (its condition may hold), and those after it count",
       "O:BAD:P(XA;;FA;;;AU;(@User.Project Any_of {1}))(A;OICI;FA;;;BU)",
       {"AU（创建文件、创建文件夹、写入属性、删除、删除子项、更改权限、取得所有权）",
        "BU（创建文件、创建文件夹、写入属性、删除、删除子项、更改权限、取得所有权）"}},
      {"an audit list after the entries is read past",
       "O:BAD:P(A;;FA;;;BA)S:(AU;SAFA;FA;;;WD)",
       {}},
  };
  for (const auto& c : cases) {
    const WriteAccessVerdict v = judgeWriteAccess(c.sddl, ObjectKind::Folder);
    // Checked apart from the writers, since an empty list of writers alone could also come from a
    // text that was not understood.
    EXPECT_TRUE(v.parsed) << c.where;
    EXPECT_EQ(v.writers, c.writers) << c.where;
    EXPECT_EQ(v.safe(), c.writers.empty()) << c.where;
  }
}

TEST(WriteAccess, FilesAndTheInstallingAdministrator) {
  // On a file 0x40 is FILE_EXECUTE, not FILE_DELETE_CHILD, and an entry only
  // for children means nothing.
  EXPECT_TRUE(
      judgeWriteAccess("O:BAD:(A;;FA;;;BA)(A;;0x1200e9;;;BU)(A;OIIO;FW;;;BU)", ObjectKind::File)
          .safe());
  // 0x1201bf holds 0x2, 0x4 and 0x100. The first two are named here as writing and appending data,
  // where a folder's would be creating files and folders.
  EXPECT_EQ(judgeWriteAccess("O:BAD:(A;;FA;;;BA)(A;;0x1201bf;;;BU)", ObjectKind::File).writers,
            std::vector<std::string>{"BU（写入数据、追加数据、写入属性）"});
  // The administrator who runs /install owns what that account created.
  const std::string admin = "S-1-5-21-1-2-3-500";
  // Everyone only reads and executes here (0x1200a9), so the verdict depends on the administrator
  // alone, who is both the owner and the holder of full access. The third argument has to cover
  // both roles.
  const std::string own = "O:" + admin + "D:(A;;FA;;;" + admin + ")(A;;0x1200a9;;;WD)";
  EXPECT_FALSE(judgeWriteAccess(own, ObjectKind::Folder).safe());
  EXPECT_TRUE(judgeWriteAccess(own, ObjectKind::Folder, {admin}).safe());
}

// Several of these texts grant access only to SYSTEM or Administrators before they break off, so a
// reader that ignored the broken end would wrongly answer safe. NO_ACCESS_CONTROL stands for a
// null list, which Windows treats as full access for everyone.
TEST(WriteAccess, WhatIsNoAccessListIsNeverSafe) {
  // Text after the entries that is not the audit list is not understood: no
  // verdict of safe, whatever the entries before it said.
  for (const char* text :
       {"", "O:BA", "O:BAG:SYD:(A;;FA;;;BA", "O:BAD:(A;;ZZ;;;BU)", "O:BAD:(A;;FA)",
        "O:BAD:NO_ACCESS_CONTROL", "O:BAD:P(A;OICI;FA;;;SY)junk(A;OICI;FA;;;BU)",
        "O:BAD:P(XA;;FA;;;SY;(@User.x == 1)"}) {
    EXPECT_FALSE(judgeWriteAccess(text, ObjectKind::Folder).safe()) << text;
  }
}

TEST(RefusedPath, NetworkRemovableAndUnknownDrives) {
  EXPECT_EQ(refusedPathReason(u"C:\\Program Files\\Orlaven", 3), u"");
  EXPECT_NE(refusedPathReason(u"\\\\server\\tools\\Orlaven", 3), u"");  // UNC, whatever the drive
  EXPECT_NE(refusedPathReason(u"\\\\?\\UNC\\server\\tools", 3), u"");
  EXPECT_EQ(refusedPathReason(u"\\\\?\\C:\\Orlaven", 3), u"");
  // The path is an ordinary drive path, so only the type can cause the refusal. Of the types 0 to
  // 6, just 3 is accepted.
  for (const unsigned type : {0u, 1u, 2u, 4u, 5u, 6u}) {
    EXPECT_NE(refusedPathReason(u"E:\\Orlaven", type), u"") << type;
  }
}

}  // namespace
}  // namespace orlaven::service
