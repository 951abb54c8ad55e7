"""The DLLs a built program names in its import directory, which Windows'
loader maps before the program's first instruction, against the libraries the
program loads only on the paths that need them: comctl32.dll when the settings
dialog first opens, ole32.dll and oleaut32.dll for /install, /uninstall and an
elevated program's log viewer. A direct call into one of them (an import)
would map it again at every start.

Every library that is imported must be a Known DLL, which Windows maps from
the system folder only. Any other name (comctl32.dll, iphlpapi.dll) is
searched for in the program's own folder first (Microsoft's "Dynamic-link
library search order"), so an elevated Orlaven.exe started from a folder that
users can write to would map a copy planted beside it. Wine maps its builtin
libraries whatever the search order says, so this is where it is proven.

Layout read (little-endian), beyond what pe_resources.py reads:
    data directory 1 (imports) at +112+8 (PE32+) or +96+8 (PE32): u32 RVA, u32 size
    import descriptor, 20 bytes each, all zero at the end: +12 u32 RVA of the DLL's name
    (delay-loaded DLLs are listed in directory 13 and are not mapped at start)

Usage: check_load_time_imports.py <program.exe> ...
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_resources import _directory_rva, _file_offset, _image, _sections, _u32  # noqa: E402

LOADED_ON_DEMAND = {"comctl32.dll", "ole32.dll", "oleaut32.dll"}

# Names listed under HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\
# KnownDLLs on every Windows from 7 to 11 (a subset: the ones a program like
# this could import).
KNOWN_DLLS = {
    "advapi32.dll", "comdlg32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll",
    "msvcrt.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll",
    "sechost.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "wldap32.dll", "ws2_32.dll",
}


def imported_dlls(path):
    data, pe = _image(path)
    _, sections = _sections(data, pe)
    import_rva = _directory_rva(data, pe, 1)
    names = []
    if import_rva == 0:
        return names
    at = _file_offset(sections, import_rva)
    while any(data[at:at + 20]):
        start = _file_offset(sections, _u32(data, at + 12))
        end = data.index(b"\0", start)
        names.append(data[start:end].decode("ascii").lower())
        at += 20
    return names


def main(programs):
    failed = False
    for program in programs:
        dlls = imported_dlls(program)
        if not dlls or "kernel32.dll" not in dlls:
            print("FAIL %s: no import directory read (%r)" % (program, dlls))
            failed = True
            continue
        early = sorted(LOADED_ON_DEMAND.intersection(dlls))
        searched = sorted(set(dlls) - KNOWN_DLLS)
        if early:
            print("FAIL %s imports %s: mapped at every start" % (program, ", ".join(early)))
            failed = True
        elif searched:
            print("FAIL %s imports %s: no Known DLL, looked for beside the program first"
                  % (program, ", ".join(searched)))
            failed = True
        else:
            print("ok - %s imports %s" % (os.path.basename(program), " ".join(sorted(dlls))))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
