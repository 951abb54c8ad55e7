#!/usr/bin/env python3
"""The service's reports to the Windows Event Log (the Application log, source
"Orlaven"): one table of events and categories, the source of truth for

- src/service/event_ids.h (written, and with --check compared, as
  gen-catalogue.py does for the log's catalogue): each event's fixed ID, type
  and category for the program;
- the message table compiled into OrlavenService.exe: --mc FILE writes the
  message compiler's input (UTF-16LE without a byte-order mark, for windmc -u),
  which the build runs through x86_64-w64-mingw32-windmc and windres;
- the guide's list of events (make-guide.py imports EVENTS and CATEGORIES);
- the package's CategoryCount (--category-count prints it).

A text taken from the log's catalogue (scripts/gen-catalogue.py) is that
line's body word for word, its conversions turned into insertion strings
(%1, %2 in order): the Event Log and Orlaven.log say the same words.

Usage: gen-events.py [--check | --mc FILE | --category-count]
"""
import importlib.util
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Category numbers are 1-based, in this order ("Event Categories": the
# CategoryMessageFile's messages 1..CategoryCount).
CATEGORIES = [
    ("Service", "服务"),
    ("Configuration", "配置"),
    ("Synchronisation", "同步"),
    ("Clock", "时钟"),
]

# (ID, name, type, category, text or catalogue key, meaning, what to do).
# IDs never change once released: monitoring rules name them. The categories'
# messages share the table: 1 to len(CATEGORIES) are theirs.
EVENTS = [
    (10, "ServiceStarted", "Information", "Service", "Orlaven 服务已启动。",
     "服务已启动（开机时或由管理员启动）。", "无需处理。"),
    (11, "ServiceStopped", "Information", "Service", "Orlaven 服务已停止。",
     "服务已停止（关机、管理员停止、升级或卸载）。", "若不是有意停止，用 sc start Orlaven 启动它；它在故障后会自动重启。"),
    (12, "EngineNameRefused", "Warning", "Service", "MsgEngineNameRefused",
     "另一个程序（所有者不是系统、管理员或本服务）先占用了单实例名称 Global\\ORLAVEN；服务不理会它，照常校时。",
     "找出并结束该程序，它可能是恶意的；同一时间只运行服务或经典程序之一。"),
    (13, "ServiceSidMissing", "Warning", "Service", "MsgServiceSidMissing",
     "服务进程的令牌里还没有服务 SID（NT SERVICE\\Orlaven）：Windows 在下次启动系统后才让它生效。",
     "在方便时重新启动计算机一次。"),
    (100, "ConfigMissing", "Error", "Configuration",
     "程序文件夹中没有配置文件 Orlaven.cfg，服务不同步本机时钟。",
     "没有配置文件：服务在运行，但不同步。", "用安装包的属性重新安装，或以管理员身份打开 设 置 保存设置；服务每几秒查找一次，找到后即开始同步。"),
    (101, "ConfigDamaged", "Error", "Configuration",
     "配置文件 Orlaven.cfg 已损坏，服务不同步本机时钟。",
     "配置文件不完整或不是普通文件。", "以管理员身份打开 设 置 重新保存，或用安装包的属性重新安装。"),
    (200, "SyncedFromBackup", "Warning", "Synchronisation", "MsgSyncedBackup",
     "主服务器失败，本次从备服务器同步。", "检查主服务器（日志中的上一行说明原因）；备服务器正常时时钟仍然准确。"),
    (201, "BothServersFailed", "Error", "Synchronisation", "MsgSyncBothFailed",
     "主、备服务器都失败，本次未同步。", "检查两台服务器与网络；用 orlaven-check 查看原因。"),
    (202, "NotSynchronisedLong", "Error", "Synchronisation",
     "已有 %1 分钟（超过三个同步间隔）未能同步本机时钟。",
     "连续超过三个同步间隔没有一次成功；只报一次，直到下一次成功。", "同 201；本机时钟可能已经漂移。"),
    (203, "SynchronisedAgain", "Information", "Synchronisation",
     "本机时钟已重新同步（%1 分钟未同步之后）。",
     "事件 202 之后的第一次成功同步。", "无需处理。"),
    (300, "BigStepRefusedPrimary", "Warning", "Clock", "MsgOffsetRefusedPrimary",
     "主服务器给出的时间与本机相差过大，且没有另一台服务器确认：未校时。", "核对服务器的时间；若本机时钟确实错了很多，手动设置一次。"),
    (301, "BigStepRefusedBackup", "Warning", "Clock", "MsgOffsetRefusedBackup",
     "备服务器给出的时间与本机相差过大，且没有另一台服务器确认：未校时。", "同 300。"),
    (302, "OtherTimeServiceSyncing", "Warning", "Clock", "注意：Windows 时间服务也在同步本机时钟。",
     "Windows 时间服务（W32Time）在运行且设为同步：两个来源来回拉动时钟。", "用 Orlaven.exe /install /disable-w32time 停用它，或用组策略关闭它的 NTP 客户端。"),
    (303, "RateSteeringRefused", "Warning", "Clock", "MsgRateRefused",
     "SetSystemTimeAdjustment 失败：时钟只能按步校正。", "确认服务有“更改系统时间”特权（安装包与 /install 都会声明它）。"),
]

TYPES = {"Information": 0x0004, "Warning": 0x0002, "Error": 0x0001}  # EVENTLOG_*_TYPE


def catalogue():
    spec = importlib.util.spec_from_file_location("gen_catalogue", ROOT / "scripts" / "gen-catalogue.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return dict(module.MESSAGES)


def insertions(body):
    """A catalogue body with its conversions as %1, %2, ... in order."""
    out, n, rest = "", 0, body
    while "%" in rest:
        at = rest.index("%")
        out += rest[:at]
        n += 1
        if rest.startswith("%d.%d.%d.%d", at):
            rest = rest[at + len("%d.%d.%d.%d"):]
        elif rest[at:at + 2] in ("%d", "%s"):
            rest = rest[at + 2:]
        else:
            raise SystemExit("gen-events: unknown conversion in %r" % body)
        out += "%%%d" % n
    return out + rest


def event_text(text_or_key):
    messages = catalogue()
    return insertions(messages[text_or_key]) if text_or_key in messages else text_or_key


def mc():
    ids = [n for n, *_ in EVENTS]
    if len(set(ids)) != len(ids) or min(ids) <= len(CATEGORIES):
        raise SystemExit("gen-events: event IDs must be unique and above the categories' 1..%d" % len(CATEGORIES))
    lines = [
        "; Generated by scripts/gen-events.py: the event and category messages of OrlavenService.exe.",
        "MessageIdTypedef=DWORD",
        "SeverityNames=(Success=0x0)",
        # Chinese (PRC). FormatMessage, asked for no particular language (as
        # the Event Viewer asks), takes this one on a system of any other
        # language too: the only language present.
        "LanguageNames=(Chinese=0x804:MSG00804)",
        "",
    ]
    for number, (name, text) in enumerate(CATEGORIES, start=1):
        lines += ["MessageId=%d" % number, "SymbolicName=ORLAVEN_CATEGORY_%s" % name.upper(),
                  "Language=Chinese", text, "."]
    for number, name, _, _, text, _, _ in EVENTS:
        body = event_text(text)
        if any(line.strip() == "." for line in body.splitlines()):
            raise SystemExit("gen-events: a line of %s is a lone dot" % name)
        lines += ["MessageId=%d" % number, "Severity=Success", "SymbolicName=ORLAVEN_EVENT_%s" % name.upper(),
                  "Language=Chinese", body, "."]
    return "\r\n".join(lines) + "\r\n"


def c_literal(text):
    """A C string literal of the text's GBK bytes (as gen-catalogue.py writes them)."""
    spec = importlib.util.spec_from_file_location("gen_catalogue", ROOT / "scripts" / "gen-catalogue.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.c_literal(text)


# The log's lines of a successful cycle: they end a stretch without synchronisation.
SYNCED_LINES = ["MsgSyncedPrimary", "MsgSyncedBackup"]


def header():
    out = [
        "// The service's Event Log reports: fixed IDs, types and categories.",
        "// Generated by scripts/gen-events.py; edit the table there (the texts are",
        "// the message table compiled into OrlavenService.exe).",
        "// clang-format off",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "#include \"platform/names.h\"",
        "",
        "namespace orlaven::service {",
        "",
        "inline constexpr const wchar_t* kEventSourceName = names::kEventSource;",
        "inline constexpr std::uint16_t kEventCategoryCount = %d;" % len(CATEGORIES),
        "",
        "// EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE, EVENTLOG_INFORMATION_TYPE.",
        "enum class EventType : std::uint16_t { Error = 0x0001, Warning = 0x0002, Information = 0x0004 };",
        "",
        "enum class EventCategory : std::uint16_t {",
    ]
    out += ["  %s = %d," % (name, number) for number, (name, _) in enumerate(CATEGORIES, start=1)]
    out += ["};", "", "struct EventKind {", "  std::uint32_t id;", "  EventType type;",
            "  EventCategory category;", "  int insertions;  // %1 .. %n in the message",
            "  // The log line's body (GBK, printf's conversions, after the time",
            "  // prefix) whose appending reports this event; null for the others.",
            "  const char* logLine;", "};", "",
            "namespace event {", ""]
    messages = catalogue()
    for number, name, kind, category, text, meaning, _ in EVENTS:
        body = event_text(text)
        count = sum(1 for i in range(1, 10) if "%%%d" % i in body)
        line = c_literal(messages[text]) if text in messages else "nullptr"
        out.append("// %s" % body)
        out.append("inline constexpr EventKind k%s{%d, EventType::%s, EventCategory::%s, %d,"
                   % (name, number, kind, category, count))
        out.append("                                %s};" % line)
    out += ["", "}  // namespace event", "",
            "// The log's lines of a successful cycle (GBK bodies, as above).",
            "inline constexpr const char* kSyncedLogLines[] = {"]
    out += ["    %s," % c_literal(messages[key]) for key in SYNCED_LINES]
    out += ["};", "", "}  // namespace orlaven::service", ""]
    return "\n".join(out)


def main(argv):
    target = ROOT / "src" / "service" / "event_ids.h"
    if argv == ["--category-count"]:
        print(len(CATEGORIES))
    elif len(argv) == 2 and argv[0] == "--mc":
        pathlib.Path(argv[1]).write_bytes(mc().encode("utf-16-le"))
    elif argv == ["--check"]:
        if target.read_text(encoding="utf-8") != header():
            raise SystemExit("gen-events: src/service/event_ids.h differs from the table; run scripts/gen-events.py")
    elif not argv:
        target.write_text(header(), encoding="utf-8")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
