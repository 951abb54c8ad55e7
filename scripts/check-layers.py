#!/usr/bin/env python3
"""Checks that every project include of src/ and tools/ points down the layers.

A file may include a header of its own folder or of a folder in a lower layer;
one of its own layer's other folders (sideways) or of a higher layer (upward)
is refused. The ground floor, util/, so includes only itself. The layers are
the table below, lowest first; a folder's drivers (platform/win32/,
channel/win32/, platform/posix/) and its resources/ count as the folder. A
folder that the table does not name is refused too, so that a new folder is
placed in it.

    check-layers.py [--root DIR]   checks DIR (default: this repository)
    check-layers.py --self-test    shows on planted trees that the check refuses
                                   an upward and a sideways include

Exit 0 when every include points down, 1 with one line per offending include.
"""
import pathlib
import re
import sys
import tempfile

# Lowest first. Folders of one layer know nothing of each other.
LAYERS = [
    ["util"],
    ["platform"],
    ["config"],
    ["sync"],
    ["engine", "channel", "service", "win32ui"],
    ["apps/rules"],
    ["apps/shared"],
    ["apps/classic", "apps/panel", "apps/service"],
    ["tools/orlaven-check", "tools/timeserver-sim"],
]

RANK = {folder: rank for rank, layer in enumerate(LAYERS) for folder in layer}
SOURCES = (".h", ".cpp", ".rc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(path: str):
    """The table's folder that holds `path` (relative to src/, or tools/...),
    the longest that matches; None when the table names none."""
    best = None
    for folder in RANK:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def problems(root: pathlib.Path):
    found = []
    files = [(p, p.relative_to(root / "src").as_posix()) for p in (root / "src").rglob("*")]
    files += [(p, p.relative_to(root).as_posix()) for p in (root / "tools").rglob("*")]
    for path, name in sorted(files):
        if not path.is_file() or not name.endswith(SOURCES):
            continue
        source = folder_of(name)
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            header = match.group(1)
            if "/" not in header:
                continue  # a header of the file's own folder, by its bare name
            line = text.count("\n", 0, match.start()) + 1
            target = folder_of(header)
            where = "%s:%d: #include \"%s\"" % (name if name.startswith("tools/") else "src/" + name,
                                                 line, header)
            if source is None:
                found.append("%s: the file's folder is in no layer" % where)
            elif target is None:
                found.append("%s: the header's folder is in no layer" % where)
            elif target != source and RANK[target] > RANK[source]:
                found.append("%s: %s includes %s, a higher layer" % (where, source, target))
            elif target != source and RANK[target] == RANK[source]:
                found.append("%s: %s includes %s, a folder of its own layer" %
                             (where, source, target))
    return found


def self_test() -> int:
    """Plants offending includes in small trees; each must be refused, and the
    same tree without the plant passed."""
    cases = [
        ("upward", "src/util/a.h", '#include "sync/b.h"\n', 1),
        ("upward from a driver", "src/platform/win32/a.cpp", '#include "apps/shared/b.h"\n', 1),
        ("sideways", "src/engine/a.cpp", '#include "channel/b.h"\n', 1),
        ("unplaced folder", "src/newfolder/a.cpp", '#include "util/b.h"\n', 1),
        ("down", "src/apps/classic/a.cpp", '#include "platform/win32/b.h"\n', 0),
        ("own folder", "src/sync/a.cpp", '#include "sync/b.h"\n#include "b.h"\n', 0),
    ]
    failed = 0
    for what, planted, text, expected in cases:
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            (root / "tools").mkdir()
            file = root / planted
            file.parent.mkdir(parents=True)
            file.write_text(text, encoding="utf-8")
            got = 1 if problems(root) else 0
            print("check-layers self-test: %s: %s" % (what, "refused" if got else "passed"))
            if got != expected:
                print("check-layers self-test: %s: expected %s" %
                      (what, "refused" if expected else "passed"))
                failed += 1
    return 1 if failed else 0


def main() -> int:
    args = sys.argv[1:]
    if args == ["--self-test"]:
        return self_test()
    root = pathlib.Path(__file__).resolve().parent.parent
    if len(args) == 2 and args[0] == "--root":
        root = pathlib.Path(args[1])
    elif args:
        print(__doc__, file=sys.stderr)
        return 2
    found = problems(root)
    for line in found:
        print(line)
    if found:
        print("check-layers: %d include(s) against the layers" % len(found))
        return 1
    print("check-layers: every include of src/ and tools/ points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
