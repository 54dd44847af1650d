#!/usr/bin/env python3
"""Draws hunter mode's crosshair cursor (uninstall/res/hunter_cross.cur,
cursor resource 7806): a 32 x 32 monochrome cursor, a black cross and ring
edged in white so that it shows on light and dark windows alike, the hot
spot at the cross's centre; rerun after changing the picture."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SIDE = 32
HOT = (15, 15)
RING = 6        # radius of the ring around the centre
GAP = 3         # the cross leaves the centre itself open


def black_pixels():
    cx, cy = HOT
    black = set()
    for d in range(GAP, SIDE // 2 - 1):
        for sign in (-1, 1):
            black.add((cx + sign * d, cy))
            black.add((cx, cy + sign * d))
    for x in range(SIDE):
        for y in range(SIDE):
            r = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if abs(r - RING) < 0.6:
                black.add((x, y))
    return black


def draw():
    black = black_pixels()
    white = set()
    for (x, y) in black:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                p = (x + dx, y + dy)
                if p not in black and 0 <= p[0] < SIDE and 0 <= p[1] < SIDE:
                    white.add(p)
    row_bytes = SIDE // 8
    xor_rows, and_rows = [], []
    # Bottom-up rows, as a DIB stores them.
    for y in reversed(range(SIDE)):
        xor_row, and_row = bytearray(row_bytes), bytearray(row_bytes)
        for x in range(SIDE):
            bit = 0x80 >> (x % 8)
            if (x, y) in white:
                xor_row[x // 8] |= bit           # AND 0, XOR 1: white
            elif (x, y) not in black:
                and_row[x // 8] |= bit           # AND 1, XOR 0: transparent
        xor_rows.append(bytes(xor_row))
        and_rows.append(bytes(and_row))
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    header = struct.pack('<IiiHHIIiiII', 40, SIDE, SIDE * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    image = header + palette + b''.join(xor_rows) + b''.join(and_rows)
    directory = struct.pack('<HHH', 0, 2, 1) + struct.pack('<BBBBHHII', SIDE, SIDE, 2, 0, HOT[0], HOT[1],
                                                           len(image), 22)
    path = os.path.join(ROOT, 'uninstall', 'res', 'hunter_cross.cur')
    with open(path, 'wb') as f:
        f.write(directory + image)


if __name__ == '__main__':
    draw()
