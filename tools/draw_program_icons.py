#!/usr/bin/env python3
"""Draws the programs' own icons and the tool windows' toolbar pictures:
the program icon of KajuUnin and of its helper, the row icons of the Office
traces cleaner, the programs view's default program, warning, search,
clear-search, "Like us" and tab icons (32-bit icons with an alpha channel, several sizes per file),
and the 32- and 16-pixel toolbar bitmaps of the autostart manager, the
junk files cleaner, the traces cleaners and unrecoverable delete (24-bit,
silver RGB(192,192,192) as the colour the toolbar masks). Plain shapes and a small built-in letter font;
rerun after changing a picture. Also the letter tiles that the screenshot
tests keep out of the pictures of tools/draw_tool_pictures.py."""
import math
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SILVER = (192, 192, 192)
WHITE = (255, 255, 255)

# 5 x 7 letters, one string per row, '#' set.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
}


def letters_at(u, v, text, box):
    """True when (u, v) falls on a set cell of `text` drawn centred in box
    (x0, y0, x1, y1), one empty column between letters."""
    x0, y0, x1, y1 = box
    columns = len(text) * 6 - 1
    cell = min((x1 - x0) / columns, (y1 - y0) / 7)
    left = (x0 + x1) / 2 - columns * cell / 2
    top = (y0 + y1) / 2 - 7 * cell / 2
    col = math.floor((u - left) / cell)
    row = math.floor((v - top) / cell)
    if row < 0 or row >= 7 or col < 0 or col >= columns or col % 6 == 5:
        return False
    return FONT[text[col // 6]][row][col % 6] == "#"


def near_segment(u, v, a, b, width):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(u - ax - t * dx, v - ay - t * dy) <= width / 2


def inside_triangle(u, v, a, b, c):
    def side(p, q):
        return (u - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (v - q[1])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def in_rounded_box(u, v, x0, y0, x1, y1, r):
    if not (x0 <= u <= x1 and y0 <= v <= y1):
        return False
    cx = min(max(u, x0 + r), x1 - r)
    cy = min(max(v, y0 + r), y1 - r)
    return math.hypot(u - cx, v - cy) <= r


def shade(colour, factor):
    return tuple(max(0, min(255, int(c * factor))) for c in colour)


# ------------------------------------------------------------------ pictures

def kaju_tile(colour):
    """The programs' icon: a cashew (kaju) on a rounded tile, with a small
    white arrow that leaves the tile (something taken away)."""
    def shape(u, v):
        # The cashew: a disc with a smaller disc cut from its upper right.
        d1 = math.hypot(u - 0.47, v - 0.55)
        d2 = math.hypot(u - 0.64, v - 0.36)
        if d1 <= 0.3 and d2 > 0.2:
            return shade((240, 170, 60), 1.1 - 0.5 * d1)
        if near_segment(u, v, (0.62, 0.38), (0.84, 0.16), 0.08) or \
                inside_triangle(u, v, (0.9, 0.1), (0.66, 0.14), (0.86, 0.34)):
            return WHITE
        if in_rounded_box(u, v, 0.04, 0.04, 0.96, 0.96, 0.2):
            return shade(colour, 1.15 - 0.35 * v)
        return None
    return shape


def letter_tile(colour, text, round_tile=False):
    def shape(u, v):
        inside = math.hypot(u - 0.5, v - 0.5) <= 0.46 if round_tile else \
            in_rounded_box(u, v, 0.06, 0.06, 0.94, 0.94, 0.16)
        if not inside:
            return None
        if letters_at(u, v, text, (0.2, 0.22, 0.8, 0.78)):
            return WHITE
        return shade(colour, 1.15 - 0.3 * v)
    return shape


def play(u, v):
    # Run: a green triangle pointing right.
    if inside_triangle(u, v, (0.22, 0.12), (0.22, 0.88), (0.88, 0.5)):
        return (30, 150, 60)
    return None


def stop(u, v):
    # Kill: a red octagon with a white bar.
    if abs(u - 0.5) + abs(v - 0.5) <= 0.58 and abs(u - 0.5) <= 0.42 and abs(v - 0.5) <= 0.42:
        if 0.25 <= u <= 0.75 and 0.43 <= v <= 0.57:
            return WHITE
        return (200, 30, 30)
    return None


def page(u, v):
    if 0.16 <= u <= 0.7 and 0.08 <= v <= 0.92:
        edge = u < 0.22 or u > 0.64 or v < 0.14 or v > 0.86
        if not edge and 0.3 <= u <= 0.56 and any(abs(v - y) < 0.025 for y in (0.3, 0.42, 0.54, 0.66)):
            return (140, 150, 170)
        return (90, 100, 120) if edge else WHITE
    return None


def program_window(u, v):
    """A program without an icon of its own: a window with a blue title bar
    and a grey box on its body."""
    if not (0.06 <= u <= 0.94 and 0.12 <= v <= 0.88):
        return None
    if u < 0.11 or u > 0.89 or v > 0.83:
        return (70, 80, 100)
    if v < 0.3:
        if 0.74 <= u <= 0.84 and 0.17 <= v <= 0.25:
            return WHITE
        return shade((40, 100, 190), 1.2 - 0.8 * v)
    if 0.36 <= u <= 0.64 and 0.42 <= v <= 0.72:
        return shade((150, 160, 175), 1.1 - 0.3 * (v - 0.42) * 3)
    return (245, 247, 250)


def warning_sign(u, v):
    """A warning: a yellow triangle with a dark exclamation mark."""
    if not inside_triangle(u, v, (0.5, 0.06), (0.04, 0.92), (0.96, 0.92)):
        return None
    if near_segment(u, v, (0.5, 0.34), (0.5, 0.64), 0.1) or math.hypot(u - 0.5, v - 0.78) <= 0.06:
        return (40, 40, 40)
    if not inside_triangle(u, v, (0.5, 0.14), (0.11, 0.88), (0.89, 0.88)):
        return (150, 110, 0)
    return shade((250, 200, 40), 1.1 - 0.2 * v)


def cross(u, v):
    return near_segment(u, v, (0.5, 0.5), (0.92, 0.92), 0.14) or near_segment(u, v, (0.92, 0.5), (0.5, 0.92), 0.14)


def plus(u, v):
    return (abs(u - 0.74) <= 0.06 and 0.52 <= v <= 0.96) or (abs(v - 0.74) <= 0.06 and 0.52 <= u <= 0.96)


def remove_entry(u, v):
    # Remove: a page with a red cross.
    if cross(u, v):
        return (200, 30, 30)
    return page(u, v)


def add_file(u, v):
    if plus(u, v):
        return (30, 150, 60)
    return page(u, v)


def folder(u, v):
    if 0.06 <= u <= 0.4 and 0.18 <= v <= 0.3:
        return (200, 150, 40)
    if 0.06 <= u <= 0.8 and 0.26 <= v <= 0.8:
        return (235, 190, 70) if v > 0.32 else (200, 150, 40)
    return None


def add_folder(u, v):
    if plus(u, v):
        return (30, 150, 60)
    return folder(u, v)


def delete_forever(u, v):
    if cross(u, v):
        return (200, 30, 30)
    return page(u, v)


def magnifying_glass(rim, glass, handle, ring=0.3, handle_from=0.62, handle_to=0.9, handle_width=0.16):
    """A magnifying glass: a rim round its glass, the handle to the lower
    right."""
    def shape(u, v):
        d = math.hypot(u - 0.42, v - 0.42)
        if 0.2 <= d <= ring:
            return rim
        if d < 0.2:
            return glass
        if near_segment(u, v, (handle_from, handle_from), (handle_to, handle_to), handle_width):
            return handle
        return None
    return shape


# Scan: a glass with a wooden handle.
magnifier = magnifying_glass((60, 80, 120), (190, 220, 250), (150, 100, 40))


def bin_with_cross(u, v):
    if cross(u, v):
        return (200, 30, 30)
    if 0.2 <= u <= 0.7 and 0.2 <= v <= 0.88 and abs(u - 0.45) <= 0.25 - (v - 0.2) * 0.08:
        edge = v < 0.28 or any(abs(u - x) < 0.03 for x in (0.33, 0.45, 0.57))
        return (80, 100, 130) if edge else (170, 190, 215)
    if 0.14 <= u <= 0.76 and 0.12 <= v <= 0.2:
        return (80, 100, 130)
    return None


def broom(u, v):
    # Clean: a broom with its handle.
    if near_segment(u, v, (0.82, 0.08), (0.5, 0.5), 0.1):
        return (150, 100, 40)
    if inside_triangle(u, v, (0.42, 0.42), (0.62, 0.62), (0.1, 0.9)):
        return (230, 190, 60) if (u + v) % 0.12 > 0.05 else (200, 150, 40)
    return None


def computer(u, v):
    # The registry root: a monitor on its stand.
    if 0.08 <= u <= 0.92 and 0.12 <= v <= 0.7:
        inner = 0.15 <= u <= 0.85 and 0.19 <= v <= 0.63
        return (110, 180, 235) if inner else (70, 80, 100)
    if 0.42 <= u <= 0.58 and 0.7 <= v <= 0.82:
        return (90, 100, 120)
    if 0.24 <= u <= 0.76 and 0.82 <= v <= 0.9:
        return (70, 80, 100)
    return None


def registry_key(colour):
    # A registry key: a folder, in the key kind's colour.
    def shape(u, v):
        if 0.06 <= u <= 0.4 and 0.18 <= v <= 0.3:
            return shade(colour, 0.85)
        if 0.06 <= u <= 0.94 and 0.26 <= v <= 0.84:
            return colour if v > 0.32 else shade(colour, 0.85)
        return None
    return shape


def registry_value(u, v):
    # A value: a blue tag with two data lines.
    if in_rounded_box(u, v, 0.1, 0.22, 0.9, 0.78, 0.1):
        if 0.22 <= u <= 0.78 and any(abs(v - y) < 0.05 for y in (0.4, 0.6)):
            return WHITE
        return (40, 100, 180)
    return None


def found_registry_key(u, v):
    # A key the scan found: the key folder with a red mark.
    if math.hypot(u - 0.72, v - 0.68) <= 0.22:
        return (200, 30, 30) if math.hypot(u - 0.72, v - 0.68) > 0.08 else WHITE
    return registry_key((235, 190, 70))(u, v)


# The search box's icon: a blue-rimmed glass, its handle dark.
search_glass = magnifying_glass((40, 100, 180), (225, 238, 252), (80, 80, 90), 0.33, 0.64, 0.92, 0.18)


def clear_search(u, v):
    """Clears the search: a white cross on a slate disc."""
    d = math.hypot(u - 0.5, v - 0.5)
    if d > 0.46:
        return None
    if near_segment(u, v, (0.33, 0.33), (0.67, 0.67), 0.12) or near_segment(u, v, (0.67, 0.33), (0.33, 0.67), 0.12):
        return WHITE
    return shade((90, 110, 160), 1.1 - 0.2 * v)


def thumb_up(u, v):
    """"Like us": a blue thumb raised over a closed hand, with its cuff."""
    if 0.06 <= u <= 0.26 and 0.44 <= v <= 0.94:
        return (30, 60, 120)
    hand = in_rounded_box(u, v, 0.3, 0.44, 0.9, 0.94, 0.1)
    thumb = near_segment(u, v, (0.42, 0.46), (0.56, 0.1), 0.16)
    if hand or thumb:
        if hand and 0.6 <= u <= 0.9 and any(abs(v - y) < 0.018 for y in (0.57, 0.69, 0.81)):
            return (235, 240, 250)
        return shade((50, 90, 170), 1.1 - 0.25 * v)
    return None


def program_list(u, v):
    """The installed-programs tab: a window listing programs, each row a
    coloured program square and its name."""
    if not (0.04 <= u <= 0.96 and 0.08 <= v <= 0.92):
        return None
    if u < 0.1 or u > 0.9 or v > 0.86:
        return (70, 80, 100)
    if v < 0.26:
        return shade((40, 100, 190), 1.2 - 0.8 * v)
    for top, colour in ((0.32, (240, 160, 50)), (0.5, (40, 160, 80)), (0.68, (200, 50, 60))):
        if top <= v <= top + 0.13:
            if 0.16 <= u <= 0.32:
                return colour
            if 0.4 <= u <= 0.84 and top + 0.04 <= v <= top + 0.09:
                return (120, 130, 150)
    return WHITE


# ------------------------------------------------------------------ writers

def render(size, shape, samples=4):
    """Rows of (r, g, b, a); each pixel the mean of samples x samples points."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = shape((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size)
                    if c:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row.append(tuple(a // hits for a in acc) + (255 * hits // (samples * samples),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def icon_image(size, shape):
    pixels = render(size, shape)
    xor = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_row)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def write_ico(path, shape, sizes=(16, 24, 32, 48, 64)):
    images = [icon_image(s, shape) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def write_bmp(path, size, shape):
    pixels = render(size, shape, samples=1)
    row_bytes = (size * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b, a in row:
            if a == 0:
                r, g, b = SILVER
            line += bytes((b, g, r))
        line += b"\0" * (row_bytes - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


# ------------------------------------------------------------------ the set

# (file under the repository, picture)
ICONS = [
    ("shell/program/res/kajuunin.ico", kaju_tile((30, 90, 170))),
    ("helper/Sources/program/res/helper.ico", kaju_tile((30, 130, 90))),
    # Office cleaner rows: Word, Excel, Access, PowerPoint, FrontPage.
    ("cleaners/res/office_word.ico", letter_tile((40, 90, 180), "W")),
    ("cleaners/res/office_excel.ico", letter_tile((30, 130, 70), "X")),
    ("cleaners/res/office_access.ico", letter_tile((160, 40, 50), "A")),
    ("cleaners/res/office_powerpoint.ico", letter_tile((210, 90, 40), "P")),
    ("cleaners/res/office_frontpage.ico", letter_tile((40, 120, 170), "F")),
    # Installed-programs view: the default program icon and the warning
    # that other programs share the install location.
    ("inventory/res/program_default.ico", program_window),
    ("inventory/res/related_warning.ico", warning_sign),
    # The view's search row (search, clear), its "Like us" status pane and
    # its tab.
    ("inventory/res/search.ico", search_glass),
    ("inventory/res/search_clear.ico", clear_search),
    ("inventory/res/like.ico", thumb_up),
    ("inventory/res/programs_tab.ico", program_list),
    # Leftover registry tree items: root, key, value, found key.
    ("uninstall/res/reg_root.ico", computer),
    ("uninstall/res/reg_key.ico", registry_key((150, 160, 175))),
    ("uninstall/res/reg_value.ico", registry_value),
    ("uninstall/res/reg_found_key.ico", found_registry_key),
]

# The letter tiles that once stood for browsers, Windows traces and tools
# without an icon: the screenshot tests compare pictures with them, so that
# no such tile comes back (tools/draw_tool_pictures.py draws what replaced
# them).
LETTER_TILES = [
    ("tests/harness/letter_tiles/tool_fallback.ico", letter_tile((90, 100, 120), "T")),
    ("tests/harness/letter_tiles/browser_ie.ico", letter_tile((30, 110, 200), "e", True)),
    ("tests/harness/letter_tiles/browser_firefox.ico", letter_tile((230, 110, 20), "F", True)),
    ("tests/harness/letter_tiles/browser_chrome.ico", letter_tile((60, 160, 70), "C", True)),
    ("tests/harness/letter_tiles/browser_opera.ico", letter_tile((210, 30, 40), "O", True)),
    ("tests/harness/letter_tiles/browser_edge.ico", letter_tile((20, 150, 170), "E", True)),
    ("tests/harness/letter_tiles/win_recent.ico", letter_tile((70, 110, 170), "RD")),
    ("tests/harness/letter_tiles/win_run.ico", letter_tile((90, 90, 150), "RN")),
    ("tests/harness/letter_tiles/win_find.ico", letter_tile((60, 130, 150), "FF")),
    ("tests/harness/letter_tiles/win_people.ico", letter_tile((110, 90, 150), "PC")),
    ("tests/harness/letter_tiles/win_clipboard.ico", letter_tile((150, 110, 60), "CB")),
    ("tests/harness/letter_tiles/win_paint.ico", letter_tile((190, 80, 60), "PT")),
    ("tests/harness/letter_tiles/win_wordpad.ico", letter_tile((50, 100, 170), "WP")),
    ("tests/harness/letter_tiles/win_regedit.ico", letter_tile((60, 120, 110), "RG")),
    ("tests/harness/letter_tiles/win_dialog.ico", letter_tile((100, 110, 130), "CD")),
    ("tests/harness/letter_tiles/win_bin.ico", letter_tile((80, 130, 80), "RB")),
    ("tests/harness/letter_tiles/win_temp.ico", letter_tile((160, 120, 40), "TM")),
    ("tests/harness/letter_tiles/win_startmenu.ico", letter_tile((40, 100, 160), "SM")),
    ("tests/harness/letter_tiles/win_dump.ico", letter_tile((150, 60, 80), "MD")),
    ("tests/harness/letter_tiles/win_chkdsk.ico", letter_tile((110, 110, 60), "CK")),
    ("tests/harness/letter_tiles/win_thumbs.ico", letter_tile((70, 140, 140), "TC")),
]

# (name under cleaners/res, picture): name32.bmp and name16.bmp.
BITMAPS = [
    ("run", play), ("kill", stop), ("remove", remove_entry),
    ("clean", broom), ("scan", magnifier), ("junk_delete", bin_with_cross),
    ("add_files", add_file), ("add_folder", add_folder), ("delete_forever", delete_forever),
]


def main():
    for name, shape in ICONS:
        path = os.path.join(ROOT, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_ico(path, shape)
    # The tests look at 32-pixel pictures only.
    for name, shape in LETTER_TILES:
        path = os.path.join(ROOT, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_ico(path, shape, (32,))
    for name, shape in BITMAPS:
        for size in (32, 16):
            write_bmp(os.path.join(ROOT, "cleaners", "res", "%s%d.bmp" % (name, size)), size, shape)


if __name__ == "__main__":
    main()
