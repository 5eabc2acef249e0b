#!/usr/bin/env python3
"""Draws korvane's own icons (resources/png) and mouse cursors (resources/cur).

The images are committed; run this again only to change or add one. Icons are RGBA PNG files
drawn with 4 x 4 supersampling in one style: a flat glyph in the palette below on a transparent
ground. Cursors are Windows cursor files (32 x 32, two colours, hotspot in the header) that Qt's
image reader loads and whose hotspot the window layer reads from bytes 10 to 13.
"""
import math
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")

BLUE = (38, 110, 190)
GREEN = (46, 160, 67)
RED = (205, 50, 50)
GREY = (130, 130, 130)
YELLOW = (240, 190, 30)
DARK = (50, 50, 50)
WHITE = (255, 255, 255)
PAPER = (245, 245, 240)
FOLDER = (230, 170, 60)


# --- shapes: functions (x, y) -> bool in a unit square, y downwards --------------------------

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return lambda x, y: (r - w) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def segment(ax, ay, bx, by, w):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (w / 2) ** 2
    return inside


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


# --- PNG ---------------------------------------------------------------------------------

def render(size, layers):
    """layers: list of (shape, rgb) painted in order; returns rows of RGBA bytes."""
    n = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    colour = None
                    for shape, rgb in layers:
                        if shape(x, y):
                            colour = rgb
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            cover = acc[3]
            if cover:
                row += bytes([round(acc[0] / cover), round(acc[1] / cover), round(acc[2] / cover),
                              round(255 * cover / (n * n))])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def write_icon(name, size, layers):
    with open(os.path.join(ROOT, "png", name + ".png"), "wb") as f:
        f.write(png(size, size, render(size, layers)))


def checkerboard(name, size, cells):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            light = ((x * cells // size) + (y * cells // size)) % 2 == 0
            row += bytes([255, 255, 255, 255]) if light else bytes([200, 200, 200, 255])
        rows.append(bytes(row))
    with open(os.path.join(ROOT, "png", name + ".png"), "wb") as f:
        f.write(png(size, size, rows))


def magnifier(colour):
    return [(ring(0.40, 0.40, 0.30, 0.09), colour),
            (segment(0.62, 0.62, 0.88, 0.88, 0.14), colour)]


def icons():
    check = polygon([(0.27, 0.50), (0.35, 0.42), (0.45, 0.55), (0.66, 0.30), (0.74, 0.38),
                     (0.45, 0.72)])
    cross = union(segment(0.33, 0.33, 0.67, 0.67, 0.13), segment(0.67, 0.33, 0.33, 0.67, 0.13))
    write_icon("icon_generic_yes", 16, [(circle(0.5, 0.5, 0.47), GREEN), (check, WHITE)])
    write_icon("icon_generic_no", 16, [(circle(0.5, 0.5, 0.47), RED), (cross, WHITE)])
    write_icon("icon_generic_neutral", 16,
               [(circle(0.5, 0.5, 0.47), GREY), (rect(0.27, 0.43, 0.73, 0.57), WHITE)])
    write_icon("icon_generic_warning", 16,
               [(polygon([(0.5, 0.04), (0.97, 0.94), (0.03, 0.94)]), YELLOW),
                (rect(0.44, 0.32, 0.56, 0.66), DARK), (rect(0.44, 0.74, 0.56, 0.85), DARK)])

    page = polygon([(0.2, 0.06), (0.62, 0.06), (0.82, 0.26), (0.82, 0.94), (0.2, 0.94)])
    fold = polygon([(0.62, 0.06), (0.82, 0.26), (0.62, 0.26)])
    write_icon("newproject", 24, [(page, DARK), (polygon([(0.26, 0.12), (0.58, 0.12),
                                                          (0.58, 0.30), (0.76, 0.30),
                                                          (0.76, 0.88), (0.26, 0.88)]), PAPER),
                                  (fold, GREY)])
    write_icon("openfile", 24, [(rect(0.06, 0.18, 0.42, 0.32), FOLDER),
                                (rect(0.06, 0.26, 0.94, 0.84), FOLDER),
                                (polygon([(0.16, 0.42), (0.98, 0.42), (0.86, 0.84),
                                          (0.06, 0.84)]), (250, 205, 110))])
    floppy = [(rect(0.10, 0.10, 0.90, 0.90), BLUE), (rect(0.26, 0.10, 0.74, 0.38), WHITE),
              (rect(0.58, 0.14, 0.68, 0.32), BLUE), (rect(0.22, 0.54, 0.78, 0.90), PAPER)]
    write_icon("save", 24, floppy)
    write_icon("saveas", 24, floppy + [(segment(0.50, 0.82, 0.92, 0.40, 0.12), FOLDER)])
    write_icon("export", 24, [(rect(0.10, 0.20, 0.56, 0.90), GREY),
                              (rect(0.16, 0.26, 0.50, 0.84), PAPER),
                              (segment(0.36, 0.55, 0.80, 0.55, 0.12), GREEN),
                              (polygon([(0.72, 0.36), (0.96, 0.55), (0.72, 0.74)]), GREEN)])
    write_icon("zoom_all", 24, magnifier(DARK))
    write_icon("zoom_model", 24, [(rect(0.28, 0.28, 0.52, 0.52), BLUE)] + magnifier(DARK))

    logo = [(circle(0.5, 0.5, 0.48), BLUE),
            (polygon([(0.30, 0.22), (0.42, 0.22), (0.42, 0.78), (0.30, 0.78)]), WHITE),
            (polygon([(0.42, 0.52), (0.68, 0.22), (0.80, 0.22), (0.52, 0.52), (0.80, 0.78),
                      (0.68, 0.78)]), WHITE)]
    write_icon("korvanelogo", 64, logo)
    write_icon("mainicon", 32, logo)
    checkerboard("checkerboard", 64, 8)


def workspace_icons():
    """The warnings of the parts workspace: the 3D view's invalid-part sign and the tree marks."""
    triangle = polygon([(0.5, 0.04), (0.97, 0.94), (0.03, 0.94)])
    mark = [(rect(0.44, 0.32, 0.56, 0.66), DARK), (rect(0.44, 0.74, 0.56, 0.85), DARK)]
    write_icon("korvane_caution_invalidpart", 32, [(triangle, YELLOW)] + mark)
    write_icon("bttree_invalidpart", 16,
               [(circle(0.78, 0.78, 0.22), RED), (rect(0.74, 0.64, 0.82, 0.80), WHITE),
                (rect(0.74, 0.84, 0.82, 0.90), WHITE)])
    write_icon("bttree_multipleshells", 16,
               [(circle(0.22, 0.78, 0.20), BLUE), (circle(0.44, 0.78, 0.20), GREEN)])


# --- cursors -----------------------------------------------------------------------------

def cursor(name, hotspot, shape):
    """A 32 x 32 two-colour cursor: the shape white with a black outline, the rest clear."""
    size = 32
    inside = [[shape((x + 0.5) / size, (y + 0.5) / size) for x in range(size)] for y in range(size)]

    def near(x, y):
        return any(0 <= x + dx < size and 0 <= y + dy < size and inside[y + dy][x + dx]
                   for dx in (-1, 0, 1) for dy in (-1, 0, 1))

    xor_rows, and_rows = [], []
    for y in reversed(range(size)):  # bottom-up
        xor_bits = and_bits = 0
        for x in range(size):
            white = inside[y][x]
            black = not white and near(x, y)
            xor_bits = (xor_bits << 1) | (1 if white else 0)
            and_bits = (and_bits << 1) | (0 if white or black else 1)
        xor_rows.append(struct.pack(">I", xor_bits))
        and_rows.append(struct.pack(">I", and_bits))
    image = (struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 1, 0, 0, 0, 0, 2, 0)
             + bytes([0, 0, 0, 0, 255, 255, 255, 0]) + b"".join(xor_rows) + b"".join(and_rows))
    data = (struct.pack("<HHH", 0, 2, 1)
            + struct.pack("<BBBBHHII", size, size, 2, 0, hotspot[0], hotspot[1], len(image), 22)
            + image)
    assert len(data) == 326
    with open(os.path.join(ROOT, "cur", name + ".cur"), "wb") as f:
        f.write(data)


def cursors():
    c = 0.5
    arrow = 0.16
    move = union(segment(0.16, c, 0.84, c, 0.08), segment(c, 0.16, c, 0.84, 0.08),
                 polygon([(0.03, c), (0.03 + arrow, c - arrow * 0.8), (0.03 + arrow, c + arrow * 0.8)]),
                 polygon([(0.97, c), (0.97 - arrow, c - arrow * 0.8), (0.97 - arrow, c + arrow * 0.8)]),
                 polygon([(c, 0.03), (c - arrow * 0.8, 0.03 + arrow), (c + arrow * 0.8, 0.03 + arrow)]),
                 polygon([(c, 0.97), (c - arrow * 0.8, 0.97 - arrow), (c + arrow * 0.8, 0.97 - arrow)]))
    cursor("cursor_move", (16, 16), move)

    def arc(x, y):
        d = math.hypot(x - c, y - c)
        angle = math.degrees(math.atan2(y - c, x - c)) % 360
        return 0.25 <= d <= 0.34 and not (300 <= angle <= 360)
    head = polygon([(0.93, 0.36), (0.65, 0.36), (0.79, 0.56)])
    cursor("cursor_rotate", (16, 16), union(arc, head))

    lupe = union(ring(0.40, 0.40, 0.28, 0.08), segment(0.60, 0.60, 0.90, 0.90, 0.12))
    cursor("cursor_lupe", (13, 13), lupe)


if __name__ == "__main__":
    os.makedirs(os.path.join(ROOT, "png"), exist_ok=True)
    os.makedirs(os.path.join(ROOT, "cur"), exist_ok=True)
    icons()
    workspace_icons()
    cursors()
