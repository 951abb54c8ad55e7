#!/usr/bin/env python3
"""Draws Orlaven's application icon (a clock face with a satellite sending to it)
and writes it as a Windows .ico, and its failure variant for the tray (the same
picture with a red mark in the lower right corner: the last synchronisation
failed). Both carry the same frames: 16, 20, 24, 32, 40 and 48 pixels (the
small and the large icon at 100, 125, 150 and 200 % scaling), 128 pixels (the
shell's large icon views) and 256 pixels (its extra large ones).

Standard library only: every shape is rasterised here with supersampling, the
images up to 32 px are stored as 32-bit DIBs with an AND mask, the larger ones
as PNG (zlib + struct, each with the one PNG row filter that compresses it
best), which Windows accepts inside .ico files since Vista.

Usage: scripts/render-icon.py [out.ico] [--preview DIR]
(the variant goes beside out.ico as <name>-failed.ico)
The output is deterministic: running it again gives the same bytes.
"""

import math
import os
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 128, 256)
# Frames this large are stored as PNG: Windows reads PNG icon images since
# Vista (32-bit RGBA, no mask), and they take a fifth of the DIB's bytes. The
# smaller ones stay DIBs: every start loads 16 and 32 px at 100 % (the tray's
# small icon, the window's large one), and 20 and 24 px are the small icon at
# 125 and 150 %: read as they are, with no PNG decoder involved.
PNG_FROM = 40

# Colours as (r, g, b, a), 0-255.
RIM = (31, 78, 154, 255)
FACE = (246, 249, 253, 255)
TICK = (40, 56, 84, 255)
HAND = (26, 42, 64, 255)
HUB = (214, 56, 48, 255)
BODY = (232, 168, 40, 255)
BODY_EDGE = (150, 98, 12, 255)
PANEL = (58, 123, 213, 255)
PANEL_EDGE = (20, 52, 110, 255)
WAVE = (46, 170, 90, 255)
MARK = (222, 24, 24, 255)
MARK_EDGE = (255, 255, 255, 255)

CLOCK_CENTER = (0.39, 0.61)
CLOCK_RADIUS = 0.37
SAT_CENTER = (0.78, 0.22)
SAT_ANGLE = math.radians(45.0)  # panels run from upper left to lower right, across the waves


# ---------------------------------------------------------------- geometry --
# Each shape is a predicate on a point in unit coordinates (0..1, y downwards).

def disc(cx, cy, r):
    r2 = r * r
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r2


def ring(cx, cy, r_in, r_out):
    a, b = r_in * r_in, r_out * r_out
    return lambda x, y: a <= (x - cx) ** 2 + (y - cy) ** 2 <= b


def capsule(x0, y0, x1, y1, half_width):
    """A thick line with round ends."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    w2 = half_width * half_width

    def inside(x, y):
        t = ((x - x0) * dx + (y - y0) * dy) / length2
        t = 0.0 if t < 0.0 else 1.0 if t > 1.0 else t
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= w2

    return inside


def box(cx, cy, half_w, half_h, angle):
    """A rectangle centred on (cx, cy), turned by `angle` radians."""
    c, s = math.cos(angle), math.sin(angle)

    def inside(x, y):
        dx, dy = x - cx, y - cy
        u = dx * c + dy * s
        v = -dx * s + dy * c
        return abs(u) <= half_w and abs(v) <= half_h

    return inside


def arc(cx, cy, r_in, r_out, start, end):
    """Part of a ring between two directions (radians, y downwards)."""
    inner = ring(cx, cy, r_in, r_out)

    def inside(x, y):
        if not inner(x, y):
            return False
        a = math.atan2(y - cy, x - cx)
        return start <= a <= end

    return inside


def along(center, angle, distance):
    return (center[0] + distance * math.cos(angle), center[1] + distance * math.sin(angle))


# ------------------------------------------------------------------ scene --

def failure_mark(size):
    """A red disc with a white rim, over the lower right corner, and a white
    cross in it where there are pixels enough for one."""
    px = 1.0 / size
    cx, cy, r = 0.70, 0.70, 0.30
    rim = max(0.03, 0.8 * px)
    arm = r * 0.45
    stroke = max(0.04, 0.5 * px)
    shapes = [(disc(cx, cy, r), MARK_EDGE), (disc(cx, cy, r - rim), MARK)]
    if size >= 24:  # below that a cross would leave only a few red pixels: a plain red disc
        shapes.append((capsule(cx - arm, cy - arm, cx + arm, cy + arm, stroke), MARK_EDGE))
        shapes.append((capsule(cx - arm, cy + arm, cx + arm, cy - arm, stroke), MARK_EDGE))
    return shapes


def scene(size, failed=False):
    """Shapes from back to front. Strokes keep at least about one pixel."""
    px = 1.0 / size
    cx, cy = CLOCK_CENTER
    r = CLOCK_RADIUS
    rim = max(0.055, 1.6 * px)
    shapes = [
        (disc(cx, cy, r), FACE),
        (ring(cx, cy, r - rim, r), RIM),
    ]
    if size >= 32:
        for hour in range(12):
            a = math.radians(hour * 30 - 90)
            long_tick = hour % 3 == 0
            if size < 48 and not long_tick:
                continue
            outer = r - rim - 0.02
            inner = outer - (0.07 if long_tick else 0.035)
            x0, y0 = along((cx, cy), a, inner)
            x1, y1 = along((cx, cy), a, outer)
            shapes.append((capsule(x0, y0, x1, y1, max(0.012, 0.6 * px)), TICK))
    # Hands at ten past ten.
    hour_a = math.radians(10 * 30 + 5 - 90)
    minute_a = math.radians(2 * 30 - 90)
    hx, hy = along((cx, cy), hour_a, r * 0.48)
    mx, my = along((cx, cy), minute_a, r * 0.70)
    shapes.append((capsule(cx, cy, hx, hy, max(0.028, 0.9 * px)), HAND))
    shapes.append((capsule(cx, cy, mx, my, max(0.020, 0.75 * px)), HAND))
    shapes.append((disc(cx, cy, max(0.04, 0.9 * px)), HUB))

    # Waves from the satellite towards the clock (down and to the left).
    sx, sy = SAT_CENTER
    toward = math.atan2(cy - sy, cx - sx)
    spread = math.radians(32)
    wave_w = max(0.022, 0.9 * px)
    radii = (0.125, 0.19) if size >= 32 else (0.15,)
    for radius in radii:
        shapes.append((arc(sx, sy, radius - wave_w, radius + wave_w,
                           toward - spread, toward + spread), WAVE))

    # The satellite: two solar panels on a boom, the body across them.
    panel_len, panel_half = 0.1, 0.045
    gap = 0.07
    edge = max(0.012, 0.6 * px)
    shapes.append((capsule(*along((sx, sy), SAT_ANGLE, -gap - panel_len),
                           *along((sx, sy), SAT_ANGLE, gap + panel_len), max(0.01, 0.5 * px)),
                   PANEL_EDGE))
    for side in (-1, 1):
        pcx, pcy = along((sx, sy), SAT_ANGLE, side * (gap + panel_len / 2))
        shapes.append((box(pcx, pcy, panel_len / 2 + edge, panel_half + edge, SAT_ANGLE), PANEL_EDGE))
        shapes.append((box(pcx, pcy, panel_len / 2, panel_half, SAT_ANGLE), PANEL))
    shapes.append((box(sx, sy, 0.058 + edge, 0.058 + edge, SAT_ANGLE), BODY_EDGE))
    shapes.append((box(sx, sy, 0.058, 0.058, SAT_ANGLE), BODY))
    if failed:
        shapes += failure_mark(size)
    return shapes


def render(size, failed=False):
    """RGBA rows, top row first, premultiplied-free straight alpha."""
    samples = 4 if size <= 48 else 3
    shapes = scene(size, failed)
    step = 1.0 / (size * samples)
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # alpha-weighted colour sums and alpha
            for sy in range(samples):
                y = (py * samples + sy + 0.5) * step
                for sx in range(samples):
                    x = (px * samples + sx + 0.5) * step
                    colour = None
                    for inside, c in reversed(shapes):
                        if inside(x, y):
                            colour = c
                            break
                    if colour is not None:
                        a = colour[3] / 255.0
                        acc[0] += colour[0] * a
                        acc[1] += colour[1] * a
                        acc[2] += colour[2] * a
                        acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if acc[3] > 0:
                rgb = [round(acc[i] / acc[3]) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row += bytes((rgb[0], rgb[1], rgb[2], round(alpha * 255)))
        rows.append(bytes(row))
    return rows


# ---------------------------------------------------------------- formats --

def filter_row(kind, row, previous):
    """One row behind PNG filter `kind` (0 None, 1 Sub, 2 Up, 3 Average,
    4 Paeth), 4 bytes a pixel: each byte less the prediction from its left
    neighbour a, the byte above b and the one above-left c, modulo 256."""
    out = bytearray((kind,))
    for i, x in enumerate(row):
        a = row[i - 4] if i >= 4 else 0
        b = previous[i]
        c = previous[i - 4] if i >= 4 else 0
        if kind == 0:
            pred = 0
        elif kind == 1:
            pred = a
        elif kind == 2:
            pred = b
        elif kind == 3:
            pred = (a + b) // 2
        else:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
        out.append((x - pred) & 0xFF)
    return bytes(out)


def compressed_scanlines(rows):
    """The smallest zlib stream of the rows among one filter for every row
    (each of the five), deterministic."""
    best = None
    for kind in range(5):
        previous = bytes(len(rows[0]))
        raw = bytearray()
        for row in rows:
            raw += filter_row(kind, row, previous)
            previous = row
        stream = zlib.compress(bytes(raw), 9)
        if best is None or len(stream) < len(best):
            best = stream
    return best


def png(size, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", compressed_scanlines(rows)) + chunk(b"IEND", b""))


def dib(size, rows):
    """BITMAPINFOHEADER, 32-bit BGRA bottom-up, then the 1-bit AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for r in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            red, green, blue, alpha = r[4 * x:4 * x + 4]
            colour += bytes((blue, green, red, alpha))
            if alpha == 0:
                bits[x // 8] |= 0x80 >> (x % 8)  # 1 = transparent
        mask += bits
    return header + bytes(colour) + bytes(mask)


def ico(images):
    """ICONDIR, one ICONDIRENTRY per image, then the images."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "src", "win32ui", "resources", "orlaven.ico")
    preview = None
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--preview":
            preview = args.pop(0)
        else:
            out = a
    images = []
    for size in SIZES:
        rows = render(size)
        if preview:
            os.makedirs(preview, exist_ok=True)
            with open(os.path.join(preview, f"orlaven-{size}.png"), "wb") as f:
                f.write(png(size, rows))
        images.append((size, png(size, rows) if size >= PNG_FROM else dib(size, rows)))
    with open(out, "wb") as f:
        f.write(ico(images))
    print(f"wrote {os.path.normpath(out)}: " + ", ".join(f"{s}x{s}" for s in SIZES))

    failed_out = os.path.splitext(out)[0] + "-failed.ico"
    images = []
    for size in SIZES:
        rows = render(size, failed=True)
        if preview:
            with open(os.path.join(preview, f"orlaven-failed-{size}.png"), "wb") as f:
                f.write(png(size, rows))
        images.append((size, png(size, rows) if size >= PNG_FROM else dib(size, rows)))
    with open(failed_out, "wb") as f:
        f.write(ico(images))
    print(f"wrote {os.path.normpath(failed_out)}: " + ", ".join(f"{s}x{s}" for s in SIZES))


if __name__ == "__main__":
    main(sys.argv[1:])
