#!/usr/bin/env python3
"""Draws the program's icons (our own pictures) as RGBA PNG files.

Run from anywhere: writes icons/icon.png, icons/icon.ico and the page's six icons under
ui/public/icons/common/. Shapes are tested per sub-pixel (4x4) for smooth edges.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4


def png_bytes(w, h, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def render(w, h, layers):
    """layers: list of (inside(x, y) -> bool, (r, g, b, a)), painted in order."""
    px = bytearray(w * h * 4)
    for y in range(h):
        for x in range(w):
            r = g = b = a = 0.0
            for inside, (cr, cg, cb, ca) in layers:
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            hits += 1
                if not hits:
                    continue
                sa = ca / 255.0 * hits / (SS * SS)
                na = sa + a * (1 - sa)
                if na > 0:
                    r = (cr * sa + r * a * (1 - sa)) / na
                    g = (cg * sa + g * a * (1 - sa)) / na
                    b = (cb * sa + b * a * (1 - sa)) / na
                a = na
            i = (y * w + x) * 4
            px[i:i + 4] = bytes([round(r), round(g), round(b), round(a * 255)])
    return png_bytes(w, h, px)


def rounded_box(x0, y0, x1, y1, rad):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + rad), x1 - rad)
        cy = min(max(y, y0 + rad), y1 - rad)
        return (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad
    return inside


def polygon(points):
    def inside(x, y):
        c = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                c = not c
        return c
    return inside


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out ** 2


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(xa, ya, xb, yb, half):
    def inside(x, y):
        dx, dy = xb - xa, yb - ya
        t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy)))
        return (x - xa - t * dx) ** 2 + (y - ya - t * dy) ** 2 <= half * half
    return inside


def union(*fs):
    return lambda x, y: any(f(x, y) for f in fs)


def minus(f, g):
    return lambda x, y: f(x, y) and not g(x, y)


GREEN = (16, 185, 129, 255)
WHITE = (255, 255, 255, 255)


def app_icon():
    # White "K" mark on a green square with rounded corners.
    s = 512
    k = union(rounded_box(150, 110, 210, 402, 12),
              segment(200, 262, 350, 120, 32),
              segment(236, 236, 362, 392, 32))
    return render(s, s, [(rounded_box(0, 0, s, s, 96), GREEN), (k, WHITE)])


def warehouse():
    arrow = union(polygon([(24, 9), (36, 23), (28, 23), (28, 38), (20, 38), (20, 23), (12, 23)]))
    return render(48, 48, [(rounded_box(2, 2, 46, 46, 10), (76, 175, 80, 255)), (arrow, WHITE)])


def question():
    bubble = union(disc(18, 16, 15), polygon([(8, 24), (6, 34), (17, 28)]))
    mark = union(minus(ring(18, 12.5, 6.5, 3.5), polygon([(0, 12.5), (18, 14), (0, 36)])),
                 segment(21.5, 16.5, 18, 20, 1.6), disc(18, 25, 2))
    return render(36, 36, [(bubble, (255, 87, 51, 255)), (mark, WHITE)])


def smartphone():
    body = minus(rounded_box(10, 3, 30, 37, 4), rounded_box(12.5, 5.5, 27.5, 34.5, 2.5))
    return render(40, 40, [(union(body, segment(17, 31, 23, 31, 1)), (128, 128, 128, 255))])


def arrows():
    shape = polygon([(16, 28), (26, 16), (20, 16), (20, 4), (12, 4), (12, 16), (6, 16)])
    return render(32, 32, [(shape, (255, 204, 170, 255))])


def search():
    glass = union(ring(13, 13, 9.5, 6.5), segment(20, 20, 28, 28, 2.2))
    return render(32, 32, [(glass, (64, 64, 64, 255))])


def chevron():
    return render(6, 9, [(union(segment(1.2, 1.2, 4.5, 4.5, 0.9), segment(4.5, 4.5, 1.2, 7.8, 0.9)), (0, 0, 0, 200))])


def ico(png):
    # An ICO file holding one PNG image (allowed since Windows Vista); 0 means 256 px.
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 22) + png


def main():
    common = os.path.join(HERE, "..", "ui", "public", "icons", "common")
    os.makedirs(common, exist_ok=True)
    icon = app_icon()
    with open(os.path.join(HERE, "icon.png"), "wb") as f:
        f.write(icon)
    with open(os.path.join(HERE, "icon.ico"), "wb") as f:
        f.write(ico(icon))
    for name, fn in [("warehouse", warehouse), ("question", question), ("smartphone", smartphone),
                     ("arrows", arrows), ("search", search), ("chevron-down", chevron)]:
        with open(os.path.join(common, name + ".png"), "wb") as f:
            f.write(fn())


if __name__ == "__main__":
    main()
