#!/usr/bin/env python3
"""The Event Log's message table compiled into OrlavenService.exe, read from
the built program against the documented form and against the table of
scripts/gen-events.py: every event and category message is there under its
fixed ID, in UTF-16, with the same words as the log's catalogue where it takes
a log line, its insertion strings %1..%n and nothing else that FormatMessage
would expand. Wine's prefix here runs no event log service, so the messages
are proven as data.

"MESSAGE_RESOURCE_DATA structure" (winnt.h), resource type RT_MESSAGETABLE (11):
    u32 NumberOfBlocks, then per block: u32 LowId, u32 HighId, u32 OffsetToEntries
    each entry from OffsetToEntries on, for LowId..HighId in order:
        u16 Length (of the whole entry), u16 Flags (1: UTF-16 text), text, padding

Usage: check_event_messages.py <OrlavenService.exe> <repository root>
"""
import importlib.util
import pathlib
import re
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from pe_resources import resources  # noqa: E402

RT_MESSAGETABLE = 11
MESSAGE_RESOURCE_UNICODE = 0x0001
LANG_CHINESE_PRC = 0x0804

failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
    if not ok:
        failures.append(what)


def messages(table):
    (blocks,) = struct.unpack_from("<I", table, 0)
    out = {}
    for b in range(blocks):
        low, high, offset = struct.unpack_from("<III", table, 4 + 12 * b)
        for message_id in range(low, high + 1):
            length, flags = struct.unpack_from("<HH", table, offset)
            text = table[offset + 4:offset + length]
            out[message_id] = (flags, text)
            offset += length
    return out


def main(program, root):
    spec = importlib.util.spec_from_file_location("gen_events", pathlib.Path(root) / "scripts" / "gen-events.py")
    events = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(events)

    found = resources(program)
    tables = found.get((RT_MESSAGETABLE, 1), {})
    check("OrlavenService.exe holds message table 1, Chinese (PRC)", list(tables) == [LANG_CHINESE_PRC], list(tables))
    table = messages(tables.get(LANG_CHINESE_PRC, b"\0\0\0\0"))

    def text(message_id):
        flags, raw = table.get(message_id, (0, b""))
        check(f"message {message_id} is UTF-16", flags & MESSAGE_RESOURCE_UNICODE)
        return raw.decode("utf-16-le").rstrip("\0")

    expected_ids = set(range(1, len(events.CATEGORIES) + 1)) | {e[0] for e in events.EVENTS}
    check("the table holds exactly the categories and the events", set(table) == expected_ids,
          sorted(set(table) ^ expected_ids))
    for number, (_, name) in enumerate(events.CATEGORIES, start=1):
        check(f"category {number} reads {name}", text(number) == name + "\r\n", repr(text(number)))
    catalogue = events.catalogue()
    for number, name, kind, category, source, meaning, todo in events.EVENTS:
        shown = text(number)
        want = events.event_text(source)
        check(f"event {number} ({name}) reads as the table says", shown == want + "\r\n", repr(shown))
        if source in catalogue:
            # The catalogue body with its conversions as insertion strings: the same words.
            words = re.split(r"%\d", shown.rstrip("\r\n"))
            body = re.split(r"%d\.%d\.%d\.%d|%d|%s", catalogue[source])
            check(f"event {number} has the words of the log line {source}", words == body, (words, body))
        # FormatMessage expands %1..%99, %n, %t, %% and the like: only the insertions may be there.
        check(f"event {number} holds no escape but %1..%n in order",
              re.findall(r"%.", shown) == ["%%%d" % i for i in range(1, len(re.findall(r"%.", shown)) + 1)],
              re.findall(r"%.", shown))
        check(f"event {number}'s category is listed", category in [c for c, _ in events.CATEGORIES])
        check(f"event {number}'s type is error, warning or information", kind in events.TYPES)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
