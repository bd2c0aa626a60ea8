#!/usr/bin/env python3
"""Draws Tessaron's application icon for the hicolor theme into this folder.

The picture is the window icon of linux/app/image/draw_icons.py (a touch
frame with lights along two edges and two beams crossing at a touch), drawn
again at every installed size from the same shapes, and written once more as
SVG for the scalable size. Standard library only. Run it again after changing
the drawing:

    python3 linux/install/icons/draw_app_icon.py
"""

import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
PNG_SIZES = (16, 24, 32, 48, 64, 128, 256)
NAME = "com.velmira.tessaron"
SAMPLES = 4  # per axis


def load_drawing():
    path = os.path.join(HERE, "..", "..", "app", "image", "draw_icons.py")
    found = importlib.util.spec_from_file_location("draw_icons", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def render(layers, design, n):
    """The layers (drawn on a design x design grid) at n x n pixels."""
    scale = design / n
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    rows = []
    for py in range(n):
        row = bytearray()
        for px in range(n):
            r = g = b = a = 0.0  # premultiplied
            for shape, (cr, cg, cb, ca) in layers:
                hits = sum(1 for oy in offsets for ox in offsets
                           if shape((px + ox) * scale, (py + oy) * scale))
                if not hits:
                    continue
                alpha = ca / 255.0 * hits / (SAMPLES * SAMPLES)
                r = cr * alpha + r * (1 - alpha)
                g = cg * alpha + g * (1 - alpha)
                b = cb * alpha + b * (1 - alpha)
                a = alpha + a * (1 - alpha)
            row += bytes((round(r / a), round(g / a), round(b / a), round(a * 255))) if a > 0 else bytes(4)
        rows.append(bytes(row))
    return rows


def svg(d):
    """The same picture as SVG, on the 64-unit grid of the drawing."""
    def rgb(c):
        return "#%02x%02x%02x" % c[:3]

    lights = []
    for i in range(5):
        t = 19 + i * 6.5
        lights.append('<circle cx="%g" cy="16.5" r="1.6"/>' % t)
        lights.append('<circle cx="16.5" cy="%g" r="1.6"/>' % t)
    beam = 'stroke="%s" stroke-opacity="%.3f" stroke-width="2.2" stroke-linecap="round"' % (
        rgb(d.BEAM), d.BEAM[3] / 255)
    return "\n".join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">',
        '  <rect x="2" y="2" width="60" height="60" rx="12" fill="%s"/>' % rgb(d.INDIGO),
        '  <rect x="12" y="12" width="40" height="40" rx="3" fill="none" stroke="%s" stroke-width="4"/>' % rgb(d.WHITE),
        '  <g fill="%s">%s</g>' % (rgb(d.PALE), "".join(lights)),
        '  <line x1="38" y1="16" x2="38" y2="48" %s/>' % beam,
        '  <line x1="16" y1="38" x2="48" y2="38" %s/>' % beam,
        '  <circle cx="38" cy="38" r="6" fill="%s"/>' % rgb(d.ORANGE),
        '  <circle cx="38" cy="38" r="2.5" fill="%s"/>' % rgb(d.WHITE),
        '</svg>',
        ''])


def main():
    d = load_drawing()
    layers = d.window_icon()
    for n in PNG_SIZES:
        rows = render(layers, d.SIZE, n)
        d.SIZE, design = n, d.SIZE  # write_png takes its size from the module
        d.write_png(os.path.join(HERE, "%s-%d.png" % (NAME, n)), rows)
        d.SIZE = design
        print("drew", n)
    with open(os.path.join(HERE, NAME + ".svg"), "w", encoding="utf-8") as f:
        f.write(svg(d))
    print("drew scalable")


if __name__ == "__main__":
    main()
