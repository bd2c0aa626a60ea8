#!/usr/bin/env python3
"""Draws the pictures of Tessaron for Linux into this folder.

Standard library only: each picture is a stack of shapes, each shape a test
"is this point inside", sampled 4 x 4 times per pixel for smooth edges, and
written as an 8-bit RGBA PNG. Run it again after changing a drawing:

    python3 linux/app/image/draw_icons.py
"""

import math
import os
import struct
import zlib

SIZE = 64
SAMPLES = 4  # per axis

INDIGO = (75, 76, 161, 255)  # the version button's colour
INDIGO_DARK = (46, 47, 110, 255)
WHITE = (255, 255, 255, 255)
PALE = (214, 218, 255, 255)
BEAM = (120, 220, 255, 170)
ORANGE = (255, 140, 40, 255)
RED = (220, 40, 50, 255)
GREY = (150, 152, 175, 255)
GREY_DARK = (95, 97, 115, 255)


# ---- shapes: functions of (x, y) in pixel units, true when inside ----------

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    inner, outer = (r - width / 2) ** 2, (r + width / 2) ** 2
    return lambda x, y: inner <= (x - cx) ** 2 + (y - cy) ** 2 <= outer


def arc(cx, cy, r, width, start_deg, end_deg):
    """Part of a ring, from start to end angle (degrees, clockwise from east, y down)."""
    inside_ring = ring(cx, cy, r, width)
    span = (end_deg - start_deg) % 360

    def inside(x, y):
        if not inside_ring(x, y):
            return False
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (angle - start_deg) % 360 <= span
    return inside


def segment(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    half = width / 2

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= half * half
    return inside


def rounded_box(x0, y0, x1, y1, radius):
    def inside(x, y):
        qx = max(x0 + radius - x, 0.0, x - (x1 - radius))
        qy = max(y0 + radius - y, 0.0, y - (y1 - radius))
        return x0 <= x <= x1 and y0 <= y <= y1 and qx * qx + qy * qy <= radius * radius
    return inside


def rounded_frame(x0, y0, x1, y1, radius, width):
    outer = rounded_box(x0, y0, x1, y1, radius)
    inner = rounded_box(x0 + width, y0 + width, x1 - width, y1 - width, max(0.0, radius - width))
    return lambda x, y: outer(x, y) and not inner(x, y)


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def rotated(shape, cx, cy, degrees):
    """The shape turned by `degrees` around (cx, cy)."""
    c, s = math.cos(math.radians(-degrees)), math.sin(math.radians(-degrees))
    return lambda x, y: shape(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c)


# ---- rendering ---------------------------------------------------------------

def render(layers):
    """layers: (shape, rgba) pairs, painted in order. Returns SIZE x SIZE RGBA rows."""
    rows = []
    step = 1.0 / SAMPLES
    offsets = [(i + 0.5) * step for i in range(SAMPLES)]
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            r = g = b = a = 0.0  # premultiplied
            for shape, (cr, cg, cb, ca) in layers:
                hits = sum(1 for oy in offsets for ox in offsets if shape(px + ox, py + oy))
                if not hits:
                    continue
                alpha = ca / 255.0 * hits / (SAMPLES * SAMPLES)
                r = cr * alpha + r * (1 - alpha)
                g = cg * alpha + g * (1 - alpha)
                b = cb * alpha + b * (1 - alpha)
                a = alpha + a * (1 - alpha)
            if a > 0:
                row += bytes((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# ---- the pictures ------------------------------------------------------------

def window_icon():
    """A touch frame: lights along two edges, two beams crossing at a touch."""
    layers = [
        (rounded_box(2, 2, 62, 62, 12), INDIGO),
        (rounded_frame(10, 10, 54, 54, 5, 4), WHITE),
    ]
    for i in range(5):
        t = 19 + i * 6.5
        layers.append((circle(t, 16.5, 1.6), PALE))  # lights along the top edge
        layers.append((circle(16.5, t, 1.6), PALE))  # and along the left edge
    touch_x, touch_y = 38, 38
    layers += [
        (segment(touch_x, 16, touch_x, 48, 2.2), BEAM),
        (segment(16, touch_y, 48, touch_y, 2.2), BEAM),
        (circle(touch_x, touch_y, 6), ORANGE),
        (circle(touch_x, touch_y, 2.5), WHITE),
    ]
    return layers


def unlinked_icon():
    """The tray's picture while no frame is linked: the same frame, greyed,
    with its lights dark and no beams, and a red bar across its corner."""
    layers = [
        (rounded_box(2, 2, 62, 62, 12), GREY),
        (rounded_frame(10, 10, 54, 54, 5, 4), WHITE),
    ]
    for i in range(5):
        t = 19 + i * 6.5
        layers.append((circle(t, 16.5, 1.6), GREY_DARK))
        layers.append((circle(16.5, t, 1.6), GREY_DARK))
    layers += [
        (circle(44, 44, 15), WHITE),
        (circle(44, 44, 12), RED),
        (rotated(rounded_box(36, 42, 52, 46, 1.5), 44, 44, 45), WHITE),
        (rotated(rounded_box(36, 42, 52, 46, 1.5), 44, 44, -45), WHITE),
    ]
    return layers


def calibration_icon():
    """A target: rings, a cross and a red centre."""
    c = 32
    return [
        (ring(c, c, 24, 4), INDIGO),
        (ring(c, c, 14, 4), INDIGO),
        (segment(c, 3, c, 22, 3), INDIGO_DARK),
        (segment(c, 42, c, 61, 3), INDIGO_DARK),
        (segment(3, c, 22, c, 3), INDIGO_DARK),
        (segment(42, c, 61, c, 3), INDIGO_DARK),
        (circle(c, c, 5), RED),
    ]


def setting_icon():
    """Three sliders at different settings."""
    layers = []
    for y, knob in ((16, 22), (32, 42), (48, 30)):
        layers.append((segment(8, y, 56, y, 4), GREY))
        layers.append((segment(8, y, knob, y, 4), INDIGO))
        layers.append((circle(knob, y, 7), INDIGO_DARK))
        layers.append((circle(knob, y, 3.5), WHITE))
    return layers


def connect_icon():
    """Two chain links: a connection."""
    link = rounded_frame(6, 22, 38, 42, 10, 5)
    other = rounded_frame(26, 22, 58, 42, 10, 5)
    return [
        (rotated(link, 32, 32, -45), INDIGO),
        (rotated(other, 32, 32, -45), INDIGO_DARK),
    ]


def rotation_icon():
    """A clockwise arrow around a small frame."""
    c = 32
    head_angle = math.radians(-60)  # where the arc ends, at the upper right
    hx, hy = c + 22 * math.cos(head_angle), c + 22 * math.sin(head_angle)
    # Tangent direction of a clockwise arc in screen coordinates (y down).
    tx, ty = -math.sin(head_angle), math.cos(head_angle)
    nx, ny = math.cos(head_angle), math.sin(head_angle)
    tip = (hx + 9 * tx, hy + 9 * ty)
    left = (hx + 9 * nx, hy + 9 * ny)
    right = (hx - 9 * nx, hy - 9 * ny)
    return [
        (rounded_frame(22, 22, 42, 42, 3, 3.5), INDIGO_DARK),
        (arc(c, c, 22, 5, 20, 302), INDIGO),  # clockwise from just below east round to the head
        (triangle(tip, left, right), INDIGO),
    ]


PICTURES = {
    "Velmira Tool Menu.png": window_icon,
    "tray-unlinked.png": unlinked_icon,
    "icon1.png": calibration_icon,
    "icon2.png": setting_icon,
    "icon3.png": connect_icon,
    "iconrotation.png": rotation_icon,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, draw in PICTURES.items():
        write_png(os.path.join(here, name), render(draw()))
        print("drew", name)


if __name__ == "__main__":
    main()
