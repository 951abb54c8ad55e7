#include "service/write_access.h"

#include <cstdint>
#include <optional>

namespace orlaven::service {

namespace {

// winnt.h values.
constexpr std::uint32_t kWriteData = 0x0002, kAppendData = 0x0004, kWriteEa = 0x0010;
constexpr std::uint32_t kDeleteChild = 0x0040, kWriteAttributes = 0x0100;
constexpr std::uint32_t kDelete = 0x10000, kWriteDac = 0x40000, kWriteOwner = 0x80000;
constexpr std::uint32_t kGenericAll = 0x10000000, kGenericWrite = 0x40000000;

constexpr const char* kTrustedInstaller =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// "ACE Strings": the two-letter rights, as a file's SDDL may show them.
std::optional<std::uint32_t> letterRight(std::string_view two) {
  static constexpr struct {
    const char* name;
    std::uint32_t mask;
  } kRights[] = {
      {"GA", 0x10000000}, {"GR", 0x80000000}, {"GW", 0x40000000}, {"GX", 0x20000000},
      {"RC", 0x20000},    {"SD", 0x10000},    {"WD", 0x40000},    {"WO", 0x80000},
      {"RP", 0x10},       {"WP", 0x20},       {"CC", 0x1},        {"DC", 0x2},
      {"LC", 0x4},        {"SW", 0x8},        {"LO", 0x80},       {"DT", 0x40},
      {"CR", 0x100},      {"FA", 0x1F01FF},   {"FR", 0x120089},   {"FW", 0x120116},
      {"FX", 0x1200A0},   {"KA", 0xF003F},    {"KR", 0x20019},    {"KW", 0x20006},
      {"KX", 0x20019},
  };
  for (const auto& r : kRights) {
    if (two == r.name) return r.mask;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> rights(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    std::uint64_t value = 0;
    if (text.size() < 3 || text.size() > 10) return std::nullopt;
    for (const char c : text.substr(2)) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return static_cast<std::uint32_t>(value);
  }
  if (text.size() % 2 != 0) return std::nullopt;
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto one = letterRight(text.substr(i, 2));
    if (!one) return std::nullopt;
    mask |= *one;
  }
  return mask;
}

// SYSTEM, Administrators, TrustedInstaller and the further trusted SIDs.
bool trustedSid(std::string_view sid, const std::vector<std::string>& trusted) {
  if (sid == "SY" || sid == "S-1-5-18" || sid == "BA" || sid == "S-1-5-32-544" ||
      sid == kTrustedInstaller)
    return true;
  for (const std::string& t : trusted) {
    if (sid == t) return true;
  }
  return false;
}

bool standsForOwner(std::string_view sid) {
  return sid == "CO" || sid == "S-1-3-0" || sid == "OW" || sid == "S-1-3-4";
}

std::string whatWrites(std::uint32_t mask, ObjectKind kind) {
  std::string out;
  const auto add = [&](std::uint32_t bits, const char* name) {
    if (!(mask & bits)) return;
    if (!out.empty()) out += "、";
    out += name;
  };
  const bool folder = kind == ObjectKind::Folder;
  add(kGenericAll, "完全控制");
  add(kGenericWrite | kWriteData, folder ? "创建文件" : "写入数据");
  add(kAppendData, folder ? "创建文件夹" : "追加数据");
  add(kWriteEa | kWriteAttributes, "写入属性");
  add(kDelete, "删除");
  if (folder) add(kDeleteChild, "删除子项");
  add(kWriteDac, "更改权限");
  add(kWriteOwner, "取得所有权");
  return out;
}

}  // namespace

WriteAccessVerdict judgeWriteAccess(std::string_view sddl, ObjectKind kind,
                                    const std::vector<std::string>& trusted) {
  WriteAccessVerdict v;
  const std::uint32_t writes = kWriteData | kAppendData | kWriteEa | kWriteAttributes | kDelete |
                               kWriteDac | kWriteOwner | kGenericAll | kGenericWrite |
                               (kind == ObjectKind::Folder ? kDeleteChild : 0);
  // "O:<sid>G:<sid>D:<flags>(ace)(ace)...": each component up to the next's
  // letter and colon (a SID's text has none).
  const auto componentEnd = [&](std::size_t from) {
    std::size_t end = sddl.size();
    for (const char* next : {"G:", "D:", "S:"}) {
      const std::size_t at = sddl.find(next, from);
      if (at != std::string_view::npos && at < end) end = at;
    }
    return end;
  };
  std::string owner;
  std::size_t at = 0;
  if (sddl.starts_with("O:")) {
    at = componentEnd(2);
    owner = std::string(sddl.substr(2, at - 2));
  }
  if (sddl.substr(at).starts_with("G:")) at = componentEnd(at + 2);
  if (!sddl.substr(at).starts_with("D:")) return v;  // no DACL: everyone has every right
  const std::size_t dacl = at;
  std::string_view rest = sddl.substr(dacl + 2);
  const std::size_t firstAce = rest.find('(');
  if (firstAce == std::string_view::npos) {
    // "D:NO_ACCESS_CONTROL"-like flags without entries: a null DACL grants everything.
    if (rest.find("NO_ACCESS_CONTROL") != std::string_view::npos) return v;
    v.parsed = true;
  }
  if (!owner.empty() && !trustedSid(owner, trusted))
    v.writers.push_back("所有者 " + owner + "（更改权限）");
  rest.remove_prefix(firstAce == std::string_view::npos ? rest.size() : firstAce);
  while (!rest.empty() && rest[0] == '(') {
    // The entry ends at the bracket that closes its own: a conditional entry
    // (XA, ZA, XD, XU) carries its condition in brackets of its own.
    std::size_t close = 0;
    for (int depth = 0; close < rest.size(); ++close) {
      if (rest[close] == '(') ++depth;
      if (rest[close] == ')' && --depth == 0) break;
    }
    if (close == rest.size()) return WriteAccessVerdict{};
    std::string_view ace = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    // type;flags;rights;object guid;inherit object guid;sid[;(condition)]
    std::string_view field[6];
    for (int i = 0; i < 6; ++i) {
      const std::size_t semi = ace.find(';');
      if (i < 5 && semi == std::string_view::npos) return WriteAccessVerdict{};
      field[i] = ace.substr(0, semi);
      ace.remove_prefix(i < 5 ? semi + 1 : ace.size());
    }
    const std::optional<std::uint32_t> mask = rights(field[2]);
    if (!mask) return WriteAccessVerdict{};
    // Allow entries, conditional ones too (their condition may hold for a
    // user); deny and audit entries are not counted.
    const std::string_view type = field[0];
    if (type != "A" && type != "OA" && type != "XA" && type != "ZA") continue;
    const std::string_view sid = field[5];
    const bool inheritOnly = field[1].find("IO") != std::string_view::npos;
    // A file inherits nothing further: an entry only for its children means nothing.
    if (kind == ObjectKind::File && inheritOnly) continue;
    if (!(*mask & writes) || trustedSid(sid, trusted)) continue;
    if (standsForOwner(sid)) {
      // An entry for whoever creates or owns the object: only the owner's
      // account gets it, and the owner is judged above (a folder's
      // CREATOR OWNER entry gives a user only what that user creates, and
      // creating needs a right judged here anyway).
      continue;
    }
    v.writers.push_back(std::string(sid) + "（" + whatWrites(*mask & writes, kind) + "）");
  }
  // Whatever follows the entries must be the SACL: text not understood is no
  // verdict of "safe".
  if (!rest.empty() && !rest.starts_with("S:")) return WriteAccessVerdict{};
  v.parsed = true;
  return v;
}

std::u16string refusedPathReason(std::u16string_view path, unsigned driveType) {
  const bool unc =
      path.starts_with(u"\\\\") && !path.starts_with(u"\\\\?\\") && !path.starts_with(u"\\\\.\\");
  const bool uncLong = path.starts_with(u"\\\\?\\UNC\\") || path.starts_with(u"\\\\?\\unc\\");
  if (unc || uncLong) return u"网络路径：服务无法以 LOCAL SERVICE 从网络共享载入程序。";
  switch (driveType) {
    case 3:  // DRIVE_FIXED
      return u"";
    case 2:  // DRIVE_REMOVABLE
      return u"可移动磁盘：拔出后服务无法启动，且他人可在别处改写其中的程序。";
    case 4:  // DRIVE_REMOTE
      return u"网络驱动器：服务无法以 LOCAL SERVICE 从网络共享载入程序。";
    case 5:  // DRIVE_CDROM
      return u"光盘：服务需要可写的 Orlaven.log。";
    case 6:  // DRIVE_RAMDISK
      return u"内存盘：重启后程序不在。";
    default:
      return u"无法确定该路径所在的磁盘类型。";
  }
}

}  // namespace orlaven::service
