#!/usr/bin/env python3
"""The icons inside the built programs, read back as Windows' loader finds them
(pe_resources) and again with icoutils: every program given carries the
application icon (128) and the failure icon (140), and no other, each with 16,
20, 24, 32, 40, 48, 128 and 256 pixel frames, all 32-bit. The frames of 40 px and more are stored as
PNG, in the form Windows reads since Vista ("The evolution of the ICO file
format, part 4: PNG images", The Old New Thing, Microsoft): the PNG file itself
from its signature on, 32 bpp with alpha (8-bit RGBA), no BITMAPINFOHEADER and
no mask; each is decoded here (chunk CRCs, the image data's length and row
filters). The smaller frames, which every start loads at 100 % (16 and 32 px)
or the tray's at 125 and 150 % (20 and 24 px), stay DIBs whose header matches
the frame's size.

Windows picks the frame of exactly the size asked for (SM_CXSMICON at the
DPI: 16, 20, 24 or 32 px at 100, 125, 150 and 200 %); the shell's large icon
views ask for 128 px and its extra large ones for 256. Wine shows a stretched
one just as happily, so the frames are checked here, in the data.

Usage: check_icon_resources.py <program.exe>...
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_resources import RT_GROUP_ICON, RT_ICON, resources  # noqa: E402

SIZES = [16, 20, 24, 32, 40, 48, 128, 256]
PNG_FROM = 40  # frames this large are PNG, the smaller ones DIBs
ICONS = {128: "application icon", 140: "failure icon"}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
    if not ok:
        failures.append(what)


def only_language(table, key):
    """The bytes of one resource, which the programs carry in one language."""
    languages = table.get(key, {})
    return next(iter(languages.values())) if len(languages) == 1 else None


def png_frame(data):
    """(width, height, bits, "png") of a PNG icon image that Windows can read:
    every chunk's CRC right, IHDR first (8-bit RGBA, deflate, no interlace),
    the image data inflating to one filter byte (0-4) and 4 bytes a pixel per
    row, IEND last. ("png-bad: why") otherwise."""
    at, chunks = len(PNG_SIGNATURE), []
    while at + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length:
            return 0, 0, 0, "png-bad: a chunk runs past the end"
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            return 0, 0, 0, f"png-bad: CRC of {kind!r}"
        chunks.append((kind, body))
        at += 12 + length
    if at != len(data) or not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        return 0, 0, 0, "png-bad: not IHDR ... IEND"
    width, height, depth, colour, method, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, colour, method, filtering, interlace) != (8, 6, 0, 0, 0):
        return 0, 0, 0, f"png-bad: not 8-bit RGBA ({depth}, {colour}, {interlace})"
    try:
        rows = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    except zlib.error as e:
        return 0, 0, 0, f"png-bad: {e}"
    stride = 1 + 4 * width
    if len(rows) != stride * height or any(rows[y * stride] > 4 for y in range(height)):
        return 0, 0, 0, "png-bad: image data of the wrong size or filter"
    return width, height, 32, "png"


def frame_size(data):
    """(width, height, bits, format) of one icon image: PNG or BITMAPINFOHEADER."""
    if data.startswith(PNG_SIGNATURE):
        return png_frame(data)
    size, width, height, _, bits = struct.unpack("<IiiHH", data[:16])
    return (width, height // 2, bits, "dib") if size == 40 else (0, 0, 0, "unknown")


def check_program(exe):
    table = resources(exe)
    groups = sorted(name for kind, name in table if kind == RT_GROUP_ICON)
    check(f"{exe}: carries the icons {sorted(ICONS)} and no other", groups == sorted(ICONS), groups)
    for icon, label in ICONS.items():
        group = only_language(table, (RT_GROUP_ICON, icon))
        if group is None:
            check(f"{exe}: {label} {icon} is there, in one language", False, "missing")
            continue
        # GRPICONDIR: reserved, type 1, count; then 14-byte entries: width,
        # height (0 = 256), colours, reserved, planes, bit count, bytes, id.
        _, kind, count = struct.unpack("<HHH", group[:6])
        entries = [struct.unpack("<BBBBHHIH", group[6 + 14 * i:20 + 14 * i]) for i in range(count)]
        sizes = sorted(w or 256 for w, *_ in entries)
        check(f"{exe}: {label} {icon} has the frames {SIZES}",
              kind == 1 and sizes == SIZES and len(group) == 6 + 14 * count, sizes)
        for width, height, _, _, _, bits, length, image in entries:
            size = width or 256
            data = only_language(table, (RT_ICON, image))
            if data is None:
                check(f"{exe}: {label} {size} px (image {image}) is there", False, "missing")
                continue
            w, h, depth, form = frame_size(data)
            want = "png" if size >= PNG_FROM else "dib"
            check(f"{exe}: {label} {size} px is a 32-bit {want.upper()} of {size}x{size}",
                  (w, h, depth, form) == (size, size, 32, want) and (height or 256) == size
                  and bits == 32 and len(data) == length,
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
