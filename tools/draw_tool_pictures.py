#!/usr/bin/env python3
"""Draws the pictures that stand for things a Windows user knows, where the
system has no picture of its own to show: the browsers of the browsers
cleaner (when a browser is not installed), the traces of the Windows cleaner
(where the shell has no stock picture), the Windows tools (when a tool's
program carries no icon), the tool windows' tab and tools-toolbar pictures,
and the options dialog's categories. Every picture is a plain shape of our
own, no letters, each unlike the others of its list. Uses the writers of
draw_program_icons.py; rerun after changing a picture."""
import math
import os

from draw_program_icons import (ROOT, WHITE, folder, in_rounded_box, inside_triangle, kaju_tile,
                                magnifying_glass, near_segment, program_list, shade, write_ico)

# ------------------------------------------------------------------ helpers


def first_of(*shapes):
    """The first shape that covers the point wins: a picture in layers, the
    top one first."""
    def shape(u, v):
        for s in shapes:
            c = s(u, v)
            if c:
                return c
        return None
    return shape


def disc(cx, cy, r, colour):
    def shape(u, v):
        return colour if math.hypot(u - cx, v - cy) <= r else None
    return shape


def ring(cx, cy, r0, r1, colour, sx=1.0, sy=1.0):
    def shape(u, v):
        d = math.hypot((u - cx) / sx, (v - cy) / sy)
        return colour if r0 <= d <= r1 else None
    return shape


def box(x0, y0, x1, y1, colour, radius=0.0):
    def shape(u, v):
        if radius:
            return colour if in_rounded_box(u, v, x0, y0, x1, y1, radius) else None
        return colour if x0 <= u <= x1 and y0 <= v <= y1 else None
    return shape


def framed_box(x0, y0, x1, y1, edge, fill, width=0.05):
    def shape(u, v):
        if not (x0 <= u <= x1 and y0 <= v <= y1):
            return None
        inner = x0 + width <= u <= x1 - width and y0 + width <= v <= y1 - width
        return fill if inner else edge
    return shape


def segment(a, b, width, colour):
    def shape(u, v):
        return colour if near_segment(u, v, a, b, width) else None
    return shape


def polyline(points, width, colour):
    def shape(u, v):
        for a, b in zip(points, points[1:]):
            if near_segment(u, v, a, b, width):
                return colour
        return None
    return shape


def triangle(a, b, c, colour):
    def shape(u, v):
        return colour if inside_triangle(u, v, a, b, c) else None
    return shape


def arc(cx, cy, r, width, start, end, colour):
    """An arc of a circle from `start` to `end` degrees (counter-clockwise,
    0 to the right, screen y downwards)."""
    def shape(u, v):
        d = math.hypot(u - cx, v - cy)
        if abs(d - r) > width / 2:
            return None
        a = math.degrees(math.atan2(cy - v, u - cx)) % 360
        lo, hi = start % 360, end % 360
        inside = lo <= a <= hi if lo <= hi else a >= lo or a <= hi
        return colour if inside else None
    return shape


def shaded(shape, top=1.15, bottom=0.8):
    """The shape's colours lighter at the top and darker at the bottom."""
    def s(u, v):
        c = shape(u, v)
        return shade(c, top + (bottom - top) * v) if c else None
    return s


def moved(shape, dx, dy, scale=1.0):
    """The shape drawn smaller (scale) with its top-left corner moved."""
    def s(u, v):
        return shape((u - dx) / scale, (v - dy) / scale)
    return s


def document(x0=0.18, y0=0.08, x1=0.74, y1=0.92, lines=(0.3, 0.42, 0.54, 0.66), line_colour=(140, 150, 170)):
    """A sheet of paper with lines of text, its corner folded."""
    fold = 0.14

    def shape(u, v):
        if not (x0 <= u <= x1 and y0 <= v <= y1):
            return None
        if u > x1 - fold and v < y0 + fold:
            if u - (x1 - fold) > v - y0:
                return None
            return (200, 205, 215)
        edge = u < x0 + 0.04 or u > x1 - 0.04 or v < y0 + 0.04 or v > y1 - 0.04
        if edge:
            return (90, 100, 120)
        if x0 + 0.1 <= u <= x1 - 0.1 and any(abs(v - y) < 0.025 for y in lines):
            return line_colour
        return WHITE
    return shape


def clock(cx, cy, r, face=WHITE, rim=(40, 90, 170)):
    def shape(u, v):
        d = math.hypot(u - cx, v - cy)
        if d > r:
            return None
        if d > r * 0.8:
            return rim
        if near_segment(u, v, (cx, cy), (cx, cy - r * 0.6), r * 0.16) or \
                near_segment(u, v, (cx, cy), (cx + r * 0.45, cy + r * 0.1), r * 0.16):
            return (30, 30, 40)
        return face
    return shape


def window_frame(x0, y0, x1, y1, title=(40, 100, 190), body=(245, 247, 250)):
    def shape(u, v):
        if not (x0 <= u <= x1 and y0 <= v <= y1):
            return None
        if u < x0 + 0.04 or u > x1 - 0.04 or v > y1 - 0.04:
            return (70, 80, 100)
        if v < y0 + 0.16:
            return shade(title, 1.2 - 0.6 * (v - y0) / 0.16)
        return body
    return shape


def monitor(x0=0.08, y0=0.1, x1=0.92, y1=0.68, screen=(110, 180, 235)):
    def shape(u, v):
        if x0 <= u <= x1 and y0 <= v <= y1:
            inner = x0 + 0.06 <= u <= x1 - 0.06 and y0 + 0.06 <= v <= y1 - 0.06
            return shade(screen, 1.15 - 0.4 * v) if inner else (70, 80, 100)
        mid = (x0 + x1) / 2
        if abs(u - mid) <= 0.08 and y1 <= v <= y1 + 0.12:
            return (90, 100, 120)
        if abs(u - mid) <= 0.26 and y1 + 0.12 <= v <= y1 + 0.19:
            return (70, 80, 100)
        return None
    return shape


def hard_disk(x0=0.08, y0=0.3, x1=0.92, y1=0.78):
    def shape(u, v):
        if not in_rounded_box(u, v, x0, y0, x1, y1, 0.08):
            return None
        if abs(v - (y1 - 0.12)) < 0.04 and x1 - 0.2 <= u <= x1 - 0.1:
            return (60, 200, 80)
        if v < y0 + 0.1:
            return (200, 205, 215)
        return shade((150, 155, 165), 1.15 - 0.3 * v)
    return shape


def tick(points=((0.46, 0.7), (0.62, 0.86), (0.94, 0.5)), width=0.12, colour=(30, 160, 60)):
    return polyline(list(points), width, colour)


def info_disc(cx, cy, r, colour=(30, 100, 200)):
    """The information mark: a blue disc with a white dot and bar."""
    def shape(u, v):
        if math.hypot(u - cx, v - cy) > r:
            return None
        if math.hypot(u - cx, v - (cy - r * 0.45)) <= r * 0.16:
            return WHITE
        if abs(u - cx) <= r * 0.14 and cy - r * 0.18 <= v <= cy + r * 0.6:
            return WHITE
        return shade(colour, 1.15 - 0.3 * (v - cy + r) / (2 * r))
    return shape


def gear(cx, cy, r, colour, teeth=8, hole=0.35):
    def shape(u, v):
        d = math.hypot(u - cx, v - cy)
        a = math.atan2(v - cy, u - cx)
        outer = r if (math.cos(a * teeth) > 0.1) else r * 0.78
        if d > outer or d < r * hole:
            return None
        return shade(colour, 1.15 - 0.4 * (v - cy + r) / (2 * r))
    return shape


def basket(top, bottom, half_top, taper, colour, marked):
    """A basket narrower at its foot, shaded downwards; `marked` (u, v)
    picks the pixels of its darker pattern."""
    def shape(u, v):
        if not (top <= v <= bottom and abs(u - 0.5) <= half_top - (v - top) * taper):
            return None
        return shade(colour, 0.7) if marked(u, v) else shade(colour, 1.1 - 0.3 * v)
    return shape


def arrow_head(tip, back_a, back_b, colour):
    return triangle(tip, back_a, back_b, colour)


def globe(cx, cy, r, sea, land=None):
    """A globe with its meridians and parallels."""
    def shape(u, v):
        d = math.hypot(u - cx, v - cy)
        if d > r:
            return None
        x, y = (u - cx) / r, (v - cy) / r
        lines = abs(x) < 0.05 or abs(y) < 0.05 or abs(abs(y) - 0.55) < 0.05
        half = math.sqrt(max(0.0, 1 - y * y))
        lines = lines or abs(abs(x) - 0.55 * half) < 0.05
        if lines:
            return shade(sea, 1.5)
        return shade(land or sea, 1.2 - 0.4 * (y + 1) / 2)
    return shape


# ------------------------------------------------------------------ browsers


def browser_ie():
    # A blue globe in a golden orbit that crosses it.
    orbit = ring(0.5, 0.52, 0.36, 0.44, (240, 180, 30), 1.15, 0.55)
    front = lambda u, v: orbit(u, v) if v > 0.5 else None
    return first_of(front, globe(0.5, 0.5, 0.34, (30, 110, 210)), orbit)


def browser_firefox():
    # A purple globe held by an orange tail that curls round it.
    def tail(u, v):
        d = math.hypot(u - 0.5, v - 0.52)
        if d > 0.46 or d < 0.3:
            return None
        a = math.degrees(math.atan2(0.52 - v, u - 0.5)) % 360
        if 40 <= a <= 110:
            return None
        t = ((a - 110) % 360) / 290
        return shade((250, 120 + int(80 * t), 20), 1.1 - 0.3 * v)
    return first_of(tail, globe(0.5, 0.52, 0.3, (90, 60, 170), (70, 120, 200)))


def browser_chrome():
    # A wheel of three coloured parts round a blue hub in a white ring.
    def shape(u, v):
        d = math.hypot(u - 0.5, v - 0.5)
        if d > 0.44:
            return None
        if d <= 0.15:
            return (40, 110, 220)
        if d <= 0.2:
            return WHITE
        a = (math.degrees(math.atan2(0.5 - v, u - 0.5)) + 360) % 360
        if 30 <= a < 150:
            return (220, 60, 50)
        if 150 <= a < 270:
            return (40, 160, 80)
        return (250, 200, 40)
    return shaded(shape, 1.1, 0.9)


def browser_opera():
    # A tall red ring, darker inside.
    def shape(u, v):
        d = math.hypot((u - 0.5) / 0.36, (v - 0.5) / 0.44)
        if d > 1:
            return None
        inner = math.hypot((u - 0.5) / 0.16, (v - 0.5) / 0.32)
        if inner <= 1:
            return None
        return shade((220, 30, 40), 1.2 - 0.5 * v - 0.2 * (1 - min(1, inner - 1)))
    return shape


def browser_edge():
    # A wave that curls into a disc: blue above, green below, a white curl.
    def shape(u, v):
        d = math.hypot(u - 0.5, v - 0.5)
        if d > 0.44:
            return None
        if math.hypot(u - 0.58, v - 0.56) <= 0.18 and v > 0.45:
            return WHITE
        if v < 0.5 + 0.12 * math.sin((u - 0.1) * 6):
            return shade((20, 120, 210), 1.2 - 0.4 * v)
        return shade((40, 180, 120), 1.2 - 0.4 * v)
    return shape


# ------------------------------------------------------------ Windows traces


def run_box():
    # The Run box: a window with its input field and a green arrow.
    return first_of(arrow_head((0.94, 0.62), (0.7, 0.44), (0.7, 0.8), (30, 150, 60)),
                    box(0.5, 0.56, 0.72, 0.68, (30, 150, 60)),
                    box(0.16, 0.44, 0.56, 0.56, WHITE),
                    framed_box(0.14, 0.42, 0.58, 0.58, (90, 100, 120), WHITE, 0.02),
                    window_frame(0.04, 0.14, 0.84, 0.86, body=(225, 230, 240)))


def recent_documents():
    return first_of(clock(0.66, 0.68, 0.26), document())


def find_files():
    glass = moved(magnifying_glass((40, 60, 100), (200, 225, 250), (60, 60, 70)), 0.3, 0.3, 0.7)
    return first_of(glass, document(0.08, 0.06, 0.6, 0.86))


def people():
    # Two people before a computer: printers, computers and people.
    def person(cx, cy, s, colour):
        def shape(u, v):
            if math.hypot(u - cx, v - (cy - 0.22 * s)) <= 0.12 * s:
                return shade(colour, 1.25)
            if cy - 0.06 * s <= v <= cy + 0.3 * s and math.hypot((u - cx) / 0.26, (v - cy - 0.2 * s) / 0.26) <= s:
                return colour
            return None
        return shape
    screen = monitor(0.04, 0.08, 0.62, 0.48)
    return first_of(person(0.7, 0.62, 1.0, (200, 110, 40)), person(0.42, 0.7, 0.9, (40, 110, 190)), screen)


def paint_palette():
    def palette(u, v):
        d = math.hypot((u - 0.46) / 0.42, (v - 0.52) / 0.36)
        if d > 1 or math.hypot(u - 0.62, v - 0.7) <= 0.08:
            return None
        for cx, cy, c in ((0.3, 0.38, (220, 40, 40)), (0.46, 0.3, (250, 200, 30)), (0.62, 0.36, (40, 160, 70)),
                          (0.28, 0.58, (40, 90, 210))):
            if math.hypot(u - cx, v - cy) <= 0.07:
                return c
        return shade((215, 180, 120), 1.1 - 0.3 * v)
    brush = first_of(segment((0.9, 0.1), (0.66, 0.5), 0.07, (150, 100, 40)),
                     segment((0.66, 0.5), (0.58, 0.64), 0.1, (60, 60, 70)))
    return first_of(brush, palette)


def wordpad():
    # A page of text and a blue pen writing on it.
    pen = first_of(segment((0.92, 0.18), (0.56, 0.66), 0.12, (40, 90, 190)),
                   triangle((0.5, 0.76), (0.52, 0.6), (0.62, 0.68), (40, 40, 50)))
    return first_of(pen, document(0.08, 0.06, 0.66, 0.94, (0.24, 0.36, 0.48, 0.6, 0.72)))


def cube(cx, cy, s, colour):
    """A cube seen from above at an angle: light top, mid left, dark right."""
    w = 0.87 * s
    top = ((cx, cy - s), (cx + w, cy - s / 2), (cx, cy), (cx - w, cy - s / 2))
    left = ((cx - w, cy - s / 2), (cx, cy), (cx, cy + s), (cx - w, cy + s / 2))
    right = ((cx + w, cy - s / 2), (cx, cy), (cx, cy + s), (cx + w, cy + s / 2))

    def inside(u, v, q):
        return inside_triangle(u, v, q[0], q[1], q[2]) or inside_triangle(u, v, q[0], q[2], q[3])

    def shape(u, v):
        if inside(u, v, top):
            return shade(colour, 1.4)
        if inside(u, v, left):
            return colour
        if inside(u, v, right):
            return shade(colour, 0.65)
        return None
    return shape


def registry_cubes():
    # Three blue cubes, stacked: the registry's pieces.
    return first_of(cube(0.5, 0.3, 0.24, (40, 110, 200)), cube(0.27, 0.68, 0.24, (40, 110, 200)),
                    cube(0.73, 0.68, 0.24, (40, 110, 200)))


def open_save_dialog():
    # A dialog window with a folder in it.
    return first_of(moved(folder, 0.2, 0.32, 0.6), window_frame(0.04, 0.1, 0.96, 0.9))


def last_visited_folder():
    # A folder with a green arrow pointing back.
    back = first_of(arrow_head((0.36, 0.64), (0.56, 0.46), (0.56, 0.82), (30, 150, 60)),
                    box(0.54, 0.58, 0.9, 0.7, (30, 150, 60)))
    return first_of(back, moved(folder, 0.0, 0.0, 1.1))


def start_menu_log():
    # The Start menu: a panel of entries above its button, one entry marked.
    def panel(u, v):
        if not (0.1 <= u <= 0.74 and 0.06 <= v <= 0.76):
            return None
        if u < 0.13 or u > 0.71 or v < 0.09 or v > 0.73:
            return (70, 80, 100)
        for i, y in enumerate((0.16, 0.3, 0.44, 0.58)):
            if y <= v <= y + 0.09:
                if 0.18 <= u <= 0.28:
                    return ((220, 60, 50), (40, 160, 80), (40, 110, 220), (250, 190, 40))[i]
                if 0.32 <= u <= 0.64 and y + 0.03 <= v <= y + 0.06:
                    return (120, 130, 150)
        return (235, 240, 248)
    button = first_of(disc(0.2, 0.86, 0.1, (40, 140, 60)), box(0.06, 0.8, 0.94, 0.92, (40, 70, 130)))
    return first_of(clock(0.78, 0.4, 0.2), panel, button)


def clipboard():
    def board(u, v):
        if not in_rounded_box(u, v, 0.14, 0.12, 0.86, 0.94, 0.06):
            return None
        if 0.22 <= u <= 0.78 and 0.24 <= v <= 0.86:
            if 0.3 <= u <= 0.7 and any(abs(v - y) < 0.025 for y in (0.4, 0.52, 0.64, 0.76)):
                return (140, 150, 170)
            return WHITE
        return shade((170, 120, 60), 1.1 - 0.3 * v)
    clip = box(0.34, 0.04, 0.66, 0.22, (170, 175, 185), 0.04)
    return first_of(clip, board)


def recycle_bin():
    lid = first_of(box(0.14, 0.14, 0.86, 0.24, (90, 110, 120)), box(0.4, 0.08, 0.6, 0.14, (90, 110, 120)))
    ribs = lambda u, v: any(abs(u - x) < 0.025 for x in (0.36, 0.5, 0.64)) and 0.34 <= v <= 0.86
    return first_of(lid, basket(0.26, 0.92, 0.3, 0.1, (150, 190, 160), ribs))


def temporary_files():
    # A folder with an hourglass: files that were meant to last a while.
    def hourglass(u, v):
        x, y = (u - 0.7) / 0.24, (v - 0.62) / 0.3
        if abs(y) > 1 or abs(x) > 1:
            return None
        if abs(y) > 0.85:
            return (120, 80, 40)
        if abs(x) <= abs(y) * 0.9 + 0.08:
            sand = (y > 0.3 and abs(x) <= abs(y) * 0.9 - 0.05) or (-0.5 < y < -0.05 and abs(x) <= abs(y) * 0.9 - 0.05)
            return (230, 180, 60) if sand else (200, 225, 245)
        return None
    return first_of(hourglass, folder)


def memory_dump():
    # A memory module with a red lightning mark over it.
    def module(u, v):
        if not (0.04 <= u <= 0.96 and 0.3 <= v <= 0.7):
            return None
        if v > 0.62 and int(u * 20) % 2 == 0:
            return (220, 180, 60)
        for x in (0.1, 0.32, 0.54, 0.76):
            if x <= u <= x + 0.16 and 0.38 <= v <= 0.56:
                return (40, 40, 50)
        return (40, 130, 70)
    bolt = first_of(triangle((0.62, 0.02), (0.4, 0.5), (0.56, 0.5), (220, 40, 40)),
                    triangle((0.52, 0.46), (0.68, 0.46), (0.44, 0.98), (220, 40, 40)))
    return first_of(bolt, module)


def checked_disk():
    return first_of(tick(((0.46, 0.52), (0.62, 0.68), (0.92, 0.22)), 0.13), hard_disk())


def thumbnails():
    # Four small pictures: sky, sun and a green hill each.
    def shape(u, v):
        for x0 in (0.06, 0.52):
            for y0 in (0.06, 0.52):
                if x0 <= u <= x0 + 0.42 and y0 <= v <= y0 + 0.42:
                    x, y = (u - x0) / 0.42, (v - y0) / 0.42
                    if x < 0.08 or x > 0.92 or y < 0.08 or y > 0.92:
                        return (70, 80, 100)
                    if math.hypot(x - 0.7, y - 0.3) < 0.13:
                        return (250, 200, 40)
                    if y > 0.75 - 0.25 * math.sin(x * math.pi):
                        return (60, 160, 70)
                    return (150, 200, 245)
        return None
    return shape


# ------------------------------------------------------------ Windows tools


def system_restore():
    # A clock in a green arrow that turns back.
    return first_of(arrow_head((0.08, 0.34), (0.28, 0.52), (0.02, 0.6), (30, 150, 60)),
                    arc(0.52, 0.52, 0.38, 0.1, 200, 150, (30, 150, 60)),
                    clock(0.52, 0.52, 0.26))


def network_diagnostics():
    glass = moved(magnifying_glass((40, 60, 100), (200, 225, 250), (60, 60, 70)), 0.42, 0.42, 0.58)
    return first_of(glass, segment((0.3, 0.5), (0.7, 0.5), 0.05, (60, 70, 90)),
                    moved(monitor(), 0.0, 0.2, 0.44), moved(monitor(), 0.56, 0.0, 0.44))


def network_information():
    return first_of(info_disc(0.72, 0.7, 0.24), segment((0.5, 0.72), (0.5, 0.96), 0.06, (60, 70, 90)),
                    segment((0.1, 0.96), (0.9, 0.96), 0.06, (60, 70, 90)), monitor(0.06, 0.06, 0.94, 0.56))


def security_center():
    # A shield of four coloured quarters.
    def shape(u, v):
        x = u - 0.5
        if v < 0.08 or v > 0.94:
            return None
        width = 0.4 if v < 0.55 else 0.4 * math.sqrt(max(0.0, 1 - ((v - 0.55) / 0.39) ** 2))
        if abs(x) > width:
            return None
        if abs(x) > width - 0.05 or v < 0.13:
            return (60, 60, 80)
        top = v < 0.5
        colour = ((220, 60, 50) if x < 0 else (40, 160, 80)) if top else ((40, 110, 220) if x < 0 else (250, 190, 40))
        return shade(colour, 1.1 - 0.2 * v)
    return shape


def system_properties():
    return first_of(gear(0.7, 0.7, 0.26, (120, 130, 150)), monitor())


def system_information():
    return first_of(info_disc(0.5, 0.38, 0.22), monitor())


def netstat():
    # A console window showing a connection between two points.
    def console(u, v):
        if not (0.04 <= u <= 0.96 and 0.1 <= v <= 0.9):
            return None
        if v < 0.24:
            return (60, 70, 90)
        if u < 0.08 or u > 0.92 or v > 0.86:
            return (60, 70, 90)
        return (20, 20, 25)
    link = first_of(disc(0.26, 0.56, 0.08, (90, 220, 90)), disc(0.74, 0.56, 0.08, (90, 220, 90)),
                    segment((0.26, 0.56), (0.74, 0.56), 0.05, (200, 200, 200)))
    return first_of(link, console)


def on_screen_keyboard():
    def shape(u, v):
        if not in_rounded_box(u, v, 0.04, 0.22, 0.96, 0.8, 0.06):
            return None
        for row, y in enumerate((0.3, 0.46, 0.62)):
            if y <= v <= y + 0.12:
                if row == 2 and 0.28 <= u <= 0.72:
                    return WHITE
                if row < 2 and (u - 0.1) % 0.16 < 0.12 and 0.1 <= u <= 0.9:
                    return WHITE
        return (90, 100, 120)
    return shape


def defragmenter():
    def blocks(u, v):
        if not (0.1 <= u <= 0.9 and 0.1 <= v <= 0.5):
            return None
        col, row = int((u - 0.1) / 0.1), int((v - 0.1) / 0.1)
        if (u - 0.1) % 0.1 > 0.08 or (v - 0.1) % 0.1 > 0.08:
            return None
        return (40, 110, 220) if col + row * 8 < 18 else (220, 60, 50) if (col * 3 + row) % 4 == 0 else (200, 205, 215)
    return first_of(blocks, hard_disk(0.06, 0.5, 0.94, 0.9))


def services():
    return first_of(gear(0.36, 0.38, 0.3, (90, 110, 150)), gear(0.7, 0.7, 0.24, (200, 140, 40)))


def shared_folders():
    # A folder held out by a hand: shared.
    def hand(u, v):
        if 0.04 <= u <= 0.96 and 0.76 <= v <= 0.88:
            return (230, 170, 120)
        if 0.7 <= u <= 0.96 and 0.64 <= v <= 0.78:
            return (230, 170, 120)
        if 0.04 <= u <= 0.2 and 0.72 <= v <= 0.94:
            return (40, 90, 170)
        return None
    return first_of(hand, moved(folder, 0.12, 0.0, 0.9))


def group_policy():
    # A document with a red seal.
    seal = first_of(disc(0.7, 0.7, 0.16, (200, 40, 40)),
                    triangle((0.62, 0.8), (0.56, 0.98), (0.68, 0.9), (200, 40, 40)),
                    triangle((0.78, 0.8), (0.84, 0.98), (0.72, 0.9), (200, 40, 40)))
    return first_of(seal, document(0.12, 0.04, 0.74, 0.9))


def windows_components():
    # A box with a green plus and a red minus.
    def crate(u, v):
        if not (0.06 <= u <= 0.7 and 0.22 <= v <= 0.88):
            return None
        if v < 0.34:
            return (170, 120, 60)
        if abs(u - 0.38) < 0.06:
            return (150, 100, 50)
        return shade((210, 160, 90), 1.1 - 0.3 * v)
    plus = first_of(box(0.7, 0.06, 0.82, 0.4, (30, 150, 60)), box(0.59, 0.17, 0.93, 0.29, (30, 150, 60)))
    minus = box(0.6, 0.66, 0.96, 0.78, (200, 40, 40))
    return first_of(plus, minus, crate)


def malicious_software():
    # A bug crossed out by a red ring.
    def bug(u, v):
        if math.hypot((u - 0.5) / 0.2, (v - 0.56) / 0.26) <= 1:
            return (40, 40, 50) if abs(u - 0.5) > 0.02 else (120, 120, 130)
        if math.hypot(u - 0.5, v - 0.26) <= 0.1:
            return (40, 40, 50)
        for y in (0.46, 0.58, 0.7):
            if near_segment(u, v, (0.24, y - 0.06), (0.76, y + 0.06), 0.04) or \
                    near_segment(u, v, (0.76, y - 0.06), (0.24, y + 0.06), 0.04):
                return (40, 40, 50)
        return None
    ban = first_of(ring(0.5, 0.5, 0.38, 0.46, (210, 30, 30)), segment((0.24, 0.24), (0.76, 0.76), 0.09, (210, 30, 30)))
    return first_of(ban, bug)


def backup_restore():
    return first_of(arrow_head((0.5, 0.56), (0.3, 0.32), (0.7, 0.32), (30, 150, 60)),
                    box(0.42, 0.04, 0.58, 0.34, (30, 150, 60)), hard_disk(0.08, 0.5, 0.92, 0.92))


def task_scheduler():
    def calendar(u, v):
        if not (0.06 <= u <= 0.8 and 0.12 <= v <= 0.86):
            return None
        if v < 0.3:
            return (200, 50, 50)
        if u < 0.09 or u > 0.77 or v > 0.83:
            return (90, 100, 120)
        if (u - 0.12) % 0.16 < 0.1 and (v - 0.36) % 0.14 < 0.08:
            return (160, 170, 190)
        return WHITE
    return first_of(clock(0.72, 0.72, 0.24), box(0.2, 0.04, 0.26, 0.2, (90, 100, 120)),
                    box(0.6, 0.04, 0.66, 0.2, (90, 100, 120)), calendar)


def check_disk():
    glass = moved(magnifying_glass((40, 60, 100), (200, 225, 250), (60, 60, 70)), 0.38, 0.02, 0.62)
    return first_of(glass, hard_disk(0.04, 0.42, 0.96, 0.94))


def system_file_checker():
    shield = security_center()
    return first_of(tick(((0.4, 0.62), (0.56, 0.8), (0.94, 0.4)), 0.13), moved(shield, 0.0, 0.06, 0.6),
                    document(0.36, 0.04, 0.94, 0.74))


# --------------------------------------------------- tool tabs and options


def autostart_tab():
    # A list of programs, the first one started by a green arrow.
    return first_of(triangle((0.6, 0.3), (0.6, 0.78), (0.98, 0.54), (30, 150, 60)), moved(program_list, 0.0, 0.0, 0.72))


def tools_tab():
    # A red toolbox with its handle.
    def shape(u, v):
        if 0.3 <= u <= 0.7 and 0.14 <= v <= 0.34 and not (0.38 <= u <= 0.62 and v >= 0.22):
            return (60, 60, 70)
        if 0.06 <= u <= 0.94 and 0.32 <= v <= 0.88:
            if abs(v - 0.5) < 0.03:
                return (120, 30, 30)
            if 0.44 <= u <= 0.56 and 0.44 <= v <= 0.58:
                return (200, 200, 210)
            return shade((210, 50, 40), 1.15 - 0.3 * v)
        return None
    return shape


def junk_tab():
    # A waste basket with crumpled paper on top.
    weave = lambda u, v: (u * 10 + v * 4) % 1 < 0.2
    paper = first_of(disc(0.38, 0.32, 0.14, (235, 235, 225)), disc(0.62, 0.28, 0.12, (215, 215, 200)))
    return first_of(paper, basket(0.36, 0.94, 0.3, 0.12, (70, 160, 90), weave))


def browsers_tab():
    return first_of(globe(0.5, 0.6, 0.28, (30, 110, 210), (60, 160, 90)), window_frame(0.04, 0.08, 0.96, 0.94))


def office_tab():
    # Three stacked sheets in the office programs' colours.
    def sheet(x, y, c):
        def shape(u, v):
            if not (x <= u <= x + 0.5 and y <= v <= y + 0.62):
                return None
            if v < y + 0.14:
                return c
            if u < x + 0.03 or u > x + 0.47 or v > y + 0.59:
                return shade(c, 0.8)
            if x + 0.08 <= u <= x + 0.42 and any(abs(v - (y + t)) < 0.02 for t in (0.26, 0.38, 0.5)):
                return (150, 160, 175)
            return WHITE
        return shape
    return first_of(sheet(0.46, 0.34, (200, 70, 40)), sheet(0.26, 0.2, (30, 130, 70)), sheet(0.06, 0.04, (40, 90, 180)))


def windows_cleaner_tab():
    # A window with yellow sparkles: cleaned.
    def sparkle(cx, cy, r):
        def shape(u, v):
            x, y = abs(u - cx), abs(v - cy)
            return (250, 200, 30) if (x * 4 + y <= r or y * 4 + x <= r) else None
        return shape
    return first_of(sparkle(0.7, 0.62, 0.36), sparkle(0.34, 0.74, 0.22), window_frame(0.04, 0.08, 0.96, 0.92))


def evidence_tab():
    # A fingerprint with a red cross over it.
    def print_(u, v):
        d = math.hypot((u - 0.46) / 0.8, (v - 0.5))
        if d > 0.42:
            return None
        return (90, 70, 60) if (d * 28) % 2 < 0.9 else None
    return first_of(segment((0.6, 0.6), (0.94, 0.94), 0.12, (200, 30, 30)),
                    segment((0.94, 0.6), (0.6, 0.94), 0.12, (200, 30, 30)), print_)


def shredder_tab():
    # A shredder: paper in, strips out.
    def shape(u, v):
        if 0.24 <= u <= 0.76 and 0.04 <= v <= 0.34:
            return WHITE if u > 0.27 and u < 0.73 and v > 0.07 else (90, 100, 120)
        if 0.06 <= u <= 0.94 and 0.32 <= v <= 0.6:
            return (70, 70, 85) if abs(v - 0.4) > 0.03 else (20, 20, 25)
        if 0.2 <= u <= 0.8 and 0.6 <= v <= 0.96 and (u - 0.2) % 0.1 < 0.06:
            return (235, 238, 245)
        return None
    return shape


def general_options():
    # Three sliders, each knob at another place.
    def shape(u, v):
        for y, x in ((0.24, 0.3), (0.5, 0.66), (0.76, 0.44)):
            if math.hypot(u - x, v - y) <= 0.1:
                return shade((40, 110, 210), 1.2 - 0.4 * v)
            if 0.08 <= u <= 0.92 and abs(v - y) <= 0.035:
                return (90, 100, 120)
        return None
    return shape


def view_options():
    # An eye.
    def shape(u, v):
        x, y = (u - 0.5) / 0.46, (v - 0.5) / 0.3
        lid = abs(y) <= 1 - x * x
        if not lid:
            return None
        d = math.hypot(u - 0.5, v - 0.5)
        if d <= 0.08:
            return (20, 20, 25)
        if d <= 0.2:
            return shade((40, 130, 200), 1.2 - 0.6 * v)
        if abs(y) >= 0.86 * (1 - x * x):
            return (60, 60, 80)
        return WHITE
    return shape


# ------------------------------------------------------------------ the set

ICONS = [
    # Browsers cleaner groups, for a browser that is not installed.
    ("cleaners/res/browser_ie.ico", browser_ie()),
    ("cleaners/res/browser_firefox.ico", browser_firefox()),
    ("cleaners/res/browser_chrome.ico", browser_chrome()),
    ("cleaners/res/browser_opera.ico", browser_opera()),
    ("cleaners/res/browser_edge.ico", browser_edge()),
    # Windows cleaner rows, where the system shows no picture of its own.
    ("cleaners/res/win_recent.ico", recent_documents()),
    ("cleaners/res/win_run.ico", run_box()),
    ("cleaners/res/win_find.ico", find_files()),
    ("cleaners/res/win_people.ico", people()),
    ("cleaners/res/win_clipboard.ico", clipboard()),
    ("cleaners/res/win_paint.ico", paint_palette()),
    ("cleaners/res/win_wordpad.ico", wordpad()),
    ("cleaners/res/win_regedit.ico", registry_cubes()),
    ("cleaners/res/win_dialog.ico", open_save_dialog()),
    ("cleaners/res/win_last_folder.ico", last_visited_folder()),
    ("cleaners/res/win_bin.ico", recycle_bin()),
    ("cleaners/res/win_temp.ico", temporary_files()),
    ("cleaners/res/win_startmenu.ico", start_menu_log()),
    ("cleaners/res/win_dump.ico", memory_dump()),
    ("cleaners/res/win_chkdsk.ico", checked_disk()),
    ("cleaners/res/win_thumbs.ico", thumbnails()),
    # Windows tools whose program carries no icon, in the launcher's order.
    ("cleaners/res/tool_restore.ico", system_restore()),
    ("cleaners/res/tool_net_diagnostics.ico", network_diagnostics()),
    ("cleaners/res/tool_net_information.ico", network_information()),
    ("cleaners/res/tool_security.ico", security_center()),
    ("cleaners/res/tool_system_properties.ico", system_properties()),
    ("cleaners/res/tool_system_information.ico", system_information()),
    ("cleaners/res/tool_netstat.ico", netstat()),
    ("cleaners/res/tool_keyboard.ico", on_screen_keyboard()),
    ("cleaners/res/tool_defragmenter.ico", defragmenter()),
    ("cleaners/res/tool_services.ico", services()),
    ("cleaners/res/tool_shared_folders.ico", shared_folders()),
    ("cleaners/res/tool_group_policy.ico", group_policy()),
    ("cleaners/res/tool_components.ico", windows_components()),
    ("cleaners/res/tool_malicious_software.ico", malicious_software()),
    ("cleaners/res/tool_backup.ico", backup_restore()),
    ("cleaners/res/tool_scheduler.ico", task_scheduler()),
    ("cleaners/res/tool_check_disk.ico", check_disk()),
    ("cleaners/res/tool_file_checker.ico", system_file_checker()),
    ("cleaners/res/tool_fallback.ico", tools_tab()),
    # The tool windows' tab and tools-toolbar pictures.
    ("shell/program/res/tab_autostart.ico", autostart_tab()),
    ("shell/program/res/tab_tools.ico", tools_tab()),
    ("shell/program/res/tab_junk.ico", junk_tab()),
    ("shell/program/res/tab_browsers.ico", browsers_tab()),
    ("shell/program/res/tab_office.ico", office_tab()),
    ("shell/program/res/tab_windows.ico", windows_cleaner_tab()),
    ("shell/program/res/tab_evidence.ico", evidence_tab()),
    ("shell/program/res/tab_shredder.ico", shredder_tab()),
    # The options dialog's categories (Junk Files shares the tool's picture).
    ("core/res/options_general.ico", general_options()),
    ("core/res/options_view.ico", view_options()),
    ("core/res/options_helper.ico", kaju_tile((30, 130, 90))),
]


# A test program's own icon, in colours none of the pictures above has: the
# tests see in a screenshot that a row shows that program's icon.
TEST_ICONS = [
    ("tests/cleaners/data/target_program.ico",
     first_of(disc(0.5, 0.5, 0.2, (0, 200, 230)), disc(0.5, 0.5, 0.44, (230, 0, 200)))),
]


def main():
    for name, shape in ICONS + TEST_ICONS:
        path = os.path.join(ROOT, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_ico(path, shape)


if __name__ == "__main__":
    main()
