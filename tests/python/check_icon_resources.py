#!/usr/bin/env python3
"""The icons inside the built programs, read back with icoutils: both the
application icon (128) and the failure icon (140) carry 16, 20, 24, 32, 40, 48
and 256 pixel frames, all 32-bit; the 256 px frame is stored as PNG (the norm
for large frames since Windows Vista, and a fraction of the DIB's size), the
others as DIBs whose header matches the frame's size.

Windows picks the frame of exactly the size asked for (SM_CXSMICON at the
DPI: 16, 20, 24 or 32 px at 100, 125, 150 and 200 %); Wine shows a stretched
one just as happily, so the frames are checked here, in the data.

Usage: check_icon_resources.py <program.exe>...
"""
import os
import struct
import subprocess
import sys
import tempfile

SIZES = [16, 20, 24, 32, 40, 48, 256]
ICONS = {128: "application icon", 140: "failure icon"}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
    if not ok:
        failures.append(what)


def resource(exe, kind, name):
    """The raw bytes of one resource, extracted by wrestool."""
    return subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", f"--name={name}", exe],
                          check=True, capture_output=True).stdout


def frame_size(data):
    """(width, height, bits, format) of one icon image: PNG or BITMAPINFOHEADER."""
    if data.startswith(PNG_SIGNATURE):
        width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
        return width, height, depth * 4 if colour == 6 else depth, "png"
    size, width, height, _, bits = struct.unpack("<IiiHH", data[:16])
    return (width, height // 2, bits, "dib") if size == 40 else (0, 0, 0, "unknown")


def check_program(exe):
    for icon, label in ICONS.items():
        group = resource(exe, 14, icon)  # RT_GROUP_ICON
        # GRPICONDIR: reserved, type 1, count; then 14-byte entries: width,
        # height (0 = 256), colours, reserved, planes, bit count, bytes, id.
        _, kind, count = struct.unpack("<HHH", group[:6])
        entries = [struct.unpack("<BBBBHHIH", group[6 + 14 * i:20 + 14 * i]) for i in range(count)]
        sizes = sorted(w or 256 for w, *_ in entries)
        check(f"{exe}: {label} {icon} has the frames {SIZES}", kind == 1 and sizes == SIZES, sizes)
        for width, height, _, _, _, bits, length, image in entries:
            size = width or 256
            data = resource(exe, 3, image)  # RT_ICON
            w, h, depth, form = frame_size(data)
            want = "png" if size == 256 else "dib"
            check(f"{exe}: {label} {size} px is a 32-bit {want.upper()} of {size}x{size}",
                  (w, h, depth, form) == (size, size, 32, want) and bits == 32 and len(data) == length,
                  (w, h, depth, form, bits))
        # The same read through icotool, from the icon file wrestool rebuilds
        # (a file: icotool seeks in it).
        with tempfile.TemporaryDirectory() as work:
            ico = os.path.join(work, f"{icon}.ico")
            subprocess.run(["wrestool", "-x", "--type=14", f"--name={icon}", "-o", ico, exe], check=True)
            listing = subprocess.run(["icotool", "-l", ico], check=True,
                                     capture_output=True).stdout.decode()
        widths = sorted(int(line.split("--width=")[1].split()[0]) for line in listing.splitlines()
                        if "--width=" in line)
        check(f"{exe}: icotool lists the same frames for {label} {icon}", widths == SIZES, widths)


def main(programs):
    for exe in programs:
        check_program(exe)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]) if len(sys.argv) > 1 else __doc__)
