#!/usr/bin/env python3
"""Draws the share picture's artwork into assets/images.

share-background.png: 1200 x 630, a palette PNG: a pale blue field with faint
contour lines of a made-up landscape and a soft diagonal light.
share-icon.png: 44 x 44 RGBA, the application's mark: a disk with a slice
given back, on a rounded blue tile.

Deterministic: running it again gives the same bytes. Needs only python3.
"""

import math
import os
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, colour_type, rows, palette=None):
    """rows: one bytes object per row, already in the colour type's layout."""
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter: the palette indices compress well as they are
        raw += row
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    out += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    out += chunk(b"IEND", b"")
    return out


# ---- background ----

W, H = 1200, 630
LIGHT_STEPS = 32  # shades of the field from shadow to light
LINE_STEPS = 8    # strengths of a contour line over it

FIELD_DARK = (214, 228, 242)
FIELD_LIGHT = (244, 248, 252)
LINE = (150, 180, 210)
LINE_ALPHA = 0.30  # a full-strength line is still faint

# Hills of the made-up landscape: centre x, centre y, radius, height.
HILLS = [
    (180, 120, 260, 1.0),
    (520, 470, 300, -0.8),
    (860, 160, 220, 0.9),
    (1080, 520, 280, 0.7),
    (640, 40, 180, -0.5),
    (300, 600, 200, 0.6),
    (980, 330, 150, -0.6),
]
LEVELS = 9.0  # contour lines per unit of height

BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def height(x, y):
    h = 0.0
    for cx, cy, r, a in HILLS:
        d2 = ((x - cx) ** 2 + (y - cy) ** 2) / (r * r)
        h += a * math.exp(-d2)
    h += 0.08 * math.sin(x / 97.0) * math.cos(y / 83.0)
    return h


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def background():
    palette = []
    for li in range(LIGHT_STEPS):
        field = mix(FIELD_DARK, FIELD_LIGHT, li / (LIGHT_STEPS - 1))
        for si in range(LINE_STEPS):
            palette.append(mix(field, LINE, LINE_ALPHA * si / (LINE_STEPS - 1)))

    # Heights on a grid one pixel larger, so the gradient needs no edge cases.
    hs = [[height(x, y) for x in range(W + 1)] for y in range(H + 1)]
    diag = math.hypot(W, H)
    rows = []
    for y in range(H):
        row = bytearray(W)
        hy, hy1 = hs[y], hs[y + 1]
        for x in range(W):
            h = hy[x]
            gx = hy[x + 1] - h
            gy = hy1[x] - h
            grad = math.hypot(gx, gy) * LEVELS
            # Distance to the nearest contour level, in pixels.
            f = h * LEVELS
            d = abs(f - round(f)) / max(grad, 1e-6)
            strength = max(0.0, 1.0 - d / 0.9)
            # A soft band of light from the top left to the bottom right.
            t = (x * 0.55 + y * 1.0) / diag
            light = 0.35 + 0.65 * math.exp(-((t - 0.42) ** 2) / 0.05)
            light = min(1.0, max(0.0, light))
            dither = (BAYER4[y & 3][x & 3] + 0.5) / 16.0
            li = min(LIGHT_STEPS - 1, int(light * (LIGHT_STEPS - 1) + dither))
            si = min(LINE_STEPS - 1, int(strength * (LINE_STEPS - 1) + 0.5))
            row[x] = li * LINE_STEPS + si
        rows.append(bytes(row))
    return png(W, H, 3, rows, palette)


# ---- icon ----

S = 44
SUB = 4  # samples per pixel along each axis


def inside_tile(x, y):
    r = 10.0
    lo, hi = 1.0, S - 1.0
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and lo <= x <= hi and lo <= y <= hi


def disk_part(x, y):
    """0: outside, 1: the kept part of the disk, 2: the slice given back."""
    cx, cy = S / 2.0, S / 2.0 + 0.5
    d = math.hypot(x - cx, y - cy)
    angle = math.degrees(math.atan2(-(y - cy), x - cx)) % 360.0
    slice_ = 20.0 <= angle <= 95.0
    if slice_:
        # The slice is pulled out of the disk towards the top right.
        ox = math.cos(math.radians(57.5)) * 3.0
        oy = -math.sin(math.radians(57.5)) * 3.0
        d2 = math.hypot(x - cx - ox, y - cy - oy)
        a2 = math.degrees(math.atan2(-(y - cy - oy), x - cx - ox)) % 360.0
        if d2 <= 14.0 and 20.0 <= a2 <= 95.0:
            return 2
        return 0
    if d <= 14.0:
        return 1 if d >= 6.5 else 0
    return 0


def icon():
    top, bottom = (58, 128, 190), (28, 78, 119)
    rows = []
    for py in range(S):
        row = bytearray()
        for px in range(S):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    if not inside_tile(x, y):
                        continue
                    colour = mix(top, bottom, y / S)
                    part = disk_part(x, y)
                    if part == 1:
                        colour = (236, 243, 250)
                    elif part == 2:
                        colour = (255, 214, 120)
                    for i in range(3):
                        acc[i] += colour[i]
                    acc[3] += 1
            n = SUB * SUB
            if acc[3] == 0:
                row += bytes((0, 0, 0, 0))
            else:
                # Straight (not premultiplied) colour: the covered samples' mean.
                row += bytes(int(round(acc[i] / acc[3])) for i in range(3))
                row.append(int(round(255 * acc[3] / n)))
        rows.append(bytes(row))
    return png(S, S, 6, rows)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "assets", "images")
    os.makedirs(out, exist_ok=True)
    for name, data in (("share-background.png", background()), ("share-icon.png", icon())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
