#!/usr/bin/env python3
"""Draws the Windows programs' icons and writes them as .ico files.

The icons are drawn here, pixel by pixel, so the repository holds nothing
taken from elsewhere. Run by hand after changing a drawing:
    python3 scripts/tools/make_icons.py
"""
import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def rounded_square(x, y, n, radius):
    """Coverage (0..1) of pixel (x, y) by a square of side n with rounded corners."""
    cx = min(max(x + 0.5, radius), n - radius)
    cy = min(max(y + 0.5, radius), n - radius)
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
    return max(0.0, min(1.0, radius - d + 0.5))


def brimlet(n):
    """A blue tile with a white arrow pointing right: the launcher."""
    px = []
    for y in range(n):
        row = []
        for x in range(n):
            a = rounded_square(x, y, n, n * 0.22)
            r, g, b = 40, 90, 200
            u, v = (x + 0.5) / n, (y + 0.5) / n
            shaft = 0.22 <= u <= 0.58 and abs(v - 0.5) <= 0.09
            head = 0.5 <= u <= 0.8 and abs(v - 0.5) <= (0.8 - u) * 0.95
            if shaft or head:
                r, g, b = 255, 255, 255
            row.append((r, g, b, int(round(a * 255))))
        px.append(row)
    return px


def ico(images):
    """An .ico file of 32-bit images (bottom-up BGRA with an AND mask)."""
    header = struct.pack('<HHH', 0, 1, len(images))
    entries, blobs = b'', b''
    offset = 6 + 16 * len(images)
    for px in images:
        n = len(px)
        bmp = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
        for row in reversed(px):
            for r, g, b, a in row:
                bmp += bytes((b, g, r, a))
        mask_row = ((n + 31) // 32) * 4
        for row in reversed(px):
            bits = bytearray(mask_row)
            for x, (_, _, _, a) in enumerate(row):
                if a == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            bmp += bytes(bits)
        entries += struct.pack('<BBBBHHII', n % 256, n % 256, 0, 0, 1, 32, len(bmp), offset)
        blobs += bmp
        offset += len(bmp)
    return header + entries + blobs


def main():
    out = os.path.join(ROOT, 'windows', 'launcher', 'brimlet.ico')
    with open(out, 'wb') as f:
        f.write(ico([brimlet(32), brimlet(16)]))
    print('wrote', os.path.relpath(out, ROOT))


if __name__ == '__main__':
    main()
