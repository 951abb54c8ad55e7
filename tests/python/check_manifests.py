"""The manifests the built programs carry, read from the executables as
Windows' loader reads them, against Microsoft's documented form:

- an executable's own manifest is the RT_MANIFEST resource with id 1
  (CREATEPROCESS_MANIFEST_RESOURCE_ID); Windows ignores other ids for it;
- <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security>
  <requestedPrivileges><requestedExecutionLevel level=... uiAccess="false"/>
  decides what UAC does at the start: "requireAdministrator" shows the prompt
  and runs elevated, "asInvoker" runs with the starter's token and never
  prompts. Wine enforces neither, so this is where it is proven.

Usage: check_manifests.py <program.exe>=<level> ...
  e.g. Orlaven.exe=requireAdministrator OrlavenPanel.exe=asInvoker
"""

import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_resources import RT_MANIFEST, resources  # noqa: E402

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
WINDOWS_SETTINGS = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"

failures = []


def check(what, ok, detail=""):
    print(("ok - " if ok else "not ok - ") + what + ("" if ok else ": " + detail))
    if not ok:
        failures.append(what)


def check_program(path, level):
    name = os.path.basename(path)
    found = resources(path)
    manifests = {key: langs for key, langs in found.items() if key[0] == RT_MANIFEST}
    check("%s carries exactly one manifest, with id 1" % name,
          list(manifests) == [(RT_MANIFEST, 1)] and len(manifests[(RT_MANIFEST, 1)]) == 1,
          "found %r" % sorted((k[1], sorted(v)) for k, v in manifests.items()))
    if (RT_MANIFEST, 1) not in manifests:
        return
    text = next(iter(manifests[(RT_MANIFEST, 1)].values()))
    root = ET.fromstring(text)
    check("%s: the manifest is an assembly" % name, root.tag == ASM_V1 + "assembly", root.tag)
    levels = root.findall("./%strustInfo/%ssecurity/%srequestedPrivileges/%srequestedExecutionLevel"
                          % (ASM_V3, ASM_V3, ASM_V3, ASM_V3))
    check("%s: one requestedExecutionLevel in trustInfo/security/requestedPrivileges" % name,
          len(levels) == 1, "found %d" % len(levels))
    if len(levels) != 1:
        return
    check("%s: level is %s" % (name, level), levels[0].get("level") == level,
          repr(levels[0].get("level")))
    check("%s: uiAccess is false" % name, levels[0].get("uiAccess") == "false",
          repr(levels[0].get("uiAccess")))
    dpi = root.findall("./%sapplication/%swindowsSettings/%sdpiAware" % (ASM_V3, ASM_V3, WINDOWS_SETTINGS))
    check("%s: DPI aware, like every windowed program of the package" % name,
          [e.text for e in dpi] == ["true"], repr([e.text for e in dpi]))


def main(args):
    if not args:
        print(__doc__)
        return 2
    for arg in args:
        path, _, level = arg.rpartition("=")
        check_program(path, level)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
