#!/usr/bin/env python3
"""Assembles the release zip from built programs: Orlaven.exe, OrlavenService.exe,
OrlavenPanel.exe, orlaven-check.exe, the guide Orlaven-guide.html, the example script
orlaven-prometheus.cmd, the Windows Installer package and SHA256SUMS, in that order, each with the same fixed
time and attributes, so that the same inputs always give the same bytes.

Usage: make-package.py <zip> <Orlaven.exe> <OrlavenService.exe> <OrlavenPanel.exe> <orlaven-check.exe> <guide.html> <cmd> <msi> <epoch>
<epoch>: the files' time, seconds since 1970 (UTC), e.g. the commit's time.
"""
import hashlib
import sys
import time
import zipfile


def dos_time(epoch):
    # Zip times are local calendar times with 2-second steps, from 1980 on;
    # UTC here so the machine's time zone does not change the bytes.
    t = time.gmtime(max(epoch, 315532800))
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)


def main(argv):
    if len(argv) != 9:
        raise SystemExit(__doc__)
    out, program, service, panel, check, guide, script, msi, epoch = argv
    with open(script, "rb") as f:
        # A batch file for cmd.exe: CR LF line ends whatever the checkout did.
        script_bytes = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    files = []
    for name, path in (("Orlaven.exe", program), ("OrlavenService.exe", service), ("OrlavenPanel.exe", panel), ("orlaven-check.exe", check),
                       ("Orlaven-guide.html", guide)):
        with open(path, "rb") as f:
            files.append((name, f.read()))
    files.append(("orlaven-prometheus.cmd", script_bytes))
    with open(msi, "rb") as f:
        files.append((msi.replace("\\", "/").rsplit("/", 1)[-1], f.read()))
    sums = "".join("%s  %s\n" % (hashlib.sha256(data).hexdigest(), name) for name, data in files)
    files.append(("SHA256SUMS", sums.encode("utf-8")))

    # Entry names in ASCII: a UTF-8 name (flag bit 11) made by "MS-DOS" is
    # written garbled by Debian's unzip and by older Windows zip handling, and
    # SHA256SUMS then names a file that is not there.
    for name, _ in files:
        if not name.isascii():
            raise SystemExit(f"make-package: entry name {name!r} is not ASCII")

    stamp = dos_time(int(epoch))
    with zipfile.ZipFile(out, "w") as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0           # MS-DOS attributes, as Windows writes them
            info.external_attr = 0x20        # FILE_ATTRIBUTE_ARCHIVE
            z.writestr(info, data, compresslevel=9)
    print(out)


if __name__ == "__main__":
    main(sys.argv[1:])
