#!/usr/bin/env python3
"""Draws the installed-programs view's toolbar pictures (32 and 16 pixels,
24-bit, silver RGB(192,192,192) as the transparent colour the toolbar masks)
into inventory/res. Plain shapes; rerun after changing a shape."""
import math
import os
import struct

SILVER = (192, 192, 192)


def write_bmp(path, size, pixels):
    row_bytes = (size * 3 + 3) & ~3
    data = bytearray()
    for y in reversed(range(size)):
        row = bytearray()
        for x in range(size):
            r, g, b = pixels[y][x]
            row += bytes((b, g, r))
        row += b"\0" * (row_bytes - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def render(size, shape):
    """shape(u, v) -> colour or None, u and v from 0 to 1 at pixel centres."""
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            colour = shape((x + 0.5) / size, (y + 0.5) / size)
            row.append(colour or SILVER)
        pixels.append(row)
    return pixels


def near_segment(u, v, a, b, width):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(u - ax - t * dx, v - ay - t * dy) <= width / 2


def uninstall(u, v):
    # A program box with a red cross over it.
    if near_segment(u, v, (0.55, 0.55), (0.92, 0.92), 0.14) or near_segment(u, v, (0.92, 0.55), (0.55, 0.92), 0.14):
        return (200, 30, 30)
    if 0.1 <= u <= 0.72 and 0.1 <= v <= 0.72:
        edge = u < 0.16 or u > 0.66 or v < 0.16 or v > 0.66
        return (70, 90, 130) if edge else (150, 180, 225)
    return None


def repair(u, v):
    # A wrench: a handle and a ring head.
    d = math.hypot(u - 0.32, v - 0.32)
    if 0.1 <= d <= 0.24 and not (u > 0.28 and v < 0.36 and u - v > 0.0 and abs(v - 0.2) < 0.12):
        return (90, 90, 100)
    if near_segment(u, v, (0.45, 0.45), (0.88, 0.88), 0.16):
        return (200, 140, 40)
    return None


def refresh(u, v):
    # A green circular arrow, open at the top right, with its head.
    d = math.hypot(u - 0.5, v - 0.52)
    angle = math.degrees(math.atan2(0.52 - v, u - 0.5)) % 360
    if 0.24 <= d <= 0.38 and not (10 <= angle <= 80):
        return (30, 150, 60)
    head = [(0.62, 0.08), (0.95, 0.28), (0.6, 0.44)]
    if inside_triangle(u, v, *head):
        return (30, 150, 60)
    return None


def inside_triangle(u, v, a, b, c):
    def side(p, q):
        return (u - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (v - q[1])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def view(u, v):
    # Four tiles: the icons of a list.
    for x0 in (0.1, 0.55):
        for y0 in (0.1, 0.55):
            if x0 <= u <= x0 + 0.35 and y0 <= v <= y0 + 0.35:
                edge = u < x0 + 0.06 or u > x0 + 0.29 or v < y0 + 0.06 or v > y0 + 0.29
                return (40, 80, 160) if edge else (120, 170, 230)
    return None


# Resource id of the 32- and the 16-pixel picture of each button.
BUTTONS = [("uninstall", uninstall, 5024, 5095), ("repair", repair, 5104, 5103),
           ("refresh", refresh, 5105, 5097), ("view", view, 5027, 5098)]


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "inventory", "res")
    os.makedirs(folder, exist_ok=True)
    for name, shape, _, _ in BUTTONS:
        for size in (32, 16):
            write_bmp(os.path.join(folder, "%s%d.bmp" % (name, size)), size, render(size, shape))


if __name__ == "__main__":
    main()
