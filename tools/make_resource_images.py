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


def warning_icons():
    """The warnings of the parts workspace: the 3D view's invalid-part sign and the tree marks."""
    triangle = polygon([(0.5, 0.04), (0.97, 0.94), (0.03, 0.94)])
    mark = [(rect(0.44, 0.32, 0.56, 0.66), DARK), (rect(0.44, 0.74, 0.56, 0.85), DARK)]
    write_icon("korvane_caution_invalidpart", 32, [(triangle, YELLOW)] + mark)
    write_icon("bttree_invalidpart", 16,
               [(circle(0.78, 0.78, 0.22), RED), (rect(0.74, 0.64, 0.82, 0.80), WHITE),
                (rect(0.74, 0.84, 0.82, 0.90), WHITE)])
    write_icon("bttree_multipleshells", 16,
               [(circle(0.22, 0.78, 0.20), BLUE), (circle(0.44, 0.78, 0.20), GREEN)])


# --- the parts workspace's menu, tool-bar and side-panel icons ------------------------------

ORANGE = (235, 130, 30)
LIGHT = (200, 215, 235)


def box_glyph(x0, y0, s, colour=BLUE):
    """A small cube seen from the front right: front face, top and side."""
    d = s * 0.3
    return [(polygon([(x0, y0 + d), (x0 + s - d, y0 + d), (x0 + s - d, y0 + s), (x0, y0 + s)]), colour),
            (polygon([(x0, y0 + d), (x0 + d, y0), (x0 + s, y0), (x0 + s - d, y0 + d)]), LIGHT),
            (polygon([(x0 + s - d, y0 + d), (x0 + s, y0), (x0 + s, y0 + s - d), (x0 + s - d, y0 + s)]),
             (25, 75, 140))]


def plus_sign(cx, cy, r, colour=GREEN):
    return [(union(rect(cx - r, cy - r * 0.3, cx + r, cy + r * 0.3),
                   rect(cx - r * 0.3, cy - r, cx + r * 0.3, cy + r)), colour)]


def minus_sign(cx, cy, r, colour=RED):
    return [(rect(cx - r, cy - r * 0.3, cx + r, cy + r * 0.3), colour)]


def cross_sign(cx, cy, r, colour=RED):
    return [(union(segment(cx - r, cy - r, cx + r, cy + r, r * 0.6),
                   segment(cx + r, cy - r, cx - r, cy + r, r * 0.6)), colour)]


def arrow(ax, ay, bx, by, w, colour):
    """A shaft from a to b with a head at b."""
    dx, dy = bx - ax, by - ay
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length
    h = w * 2.2
    base = (bx - ux * h, by - uy * h)
    head = polygon([(bx, by), (base[0] - uy * h * 0.7, base[1] + ux * h * 0.7),
                    (base[0] + uy * h * 0.7, base[1] - ux * h * 0.7)])
    return [(union(segment(ax, ay, base[0], base[1], w), head), colour)]


def eye(colour=DARK, pupil=BLUE):
    outline = lambda x, y: ((x - 0.5) / 0.42) ** 2 + ((y - 0.5) / 0.24) ** 2 <= 1
    return [(outline, colour),
            (lambda x, y: ((x - 0.5) / 0.34) ** 2 + ((y - 0.5) / 0.17) ** 2 <= 1, WHITE),
            (circle(0.5, 0.5, 0.13), pupil)]


def folder(colour=FOLDER):
    return [(rect(0.06, 0.22, 0.40, 0.34), colour), (rect(0.06, 0.30, 0.80, 0.80), colour)]


def slash(colour=RED):
    return [(segment(0.15, 0.85, 0.85, 0.15, 0.10), colour)]


def text_cursor(cx, colour=DARK):
    return [(union(rect(cx - 0.03, 0.40, cx + 0.03, 0.94), rect(cx - 0.12, 0.40, cx + 0.12, 0.46),
                   rect(cx - 0.12, 0.88, cx + 0.12, 0.94)), colour)]


def palette(cx, cy, r):
    return [(circle(cx, cy, r), DARK), (circle(cx - r * 0.4, cy - r * 0.3, r * 0.28), RED),
            (circle(cx + r * 0.4, cy - r * 0.3, r * 0.28), GREEN),
            (circle(cx, cy + r * 0.4, r * 0.28), BLUE)]


def ring_arrow(cx, cy, r, w, colour, gap=(300, 360)):
    def arc(x, y):
        d = math.hypot(x - cx, y - cy)
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return r - w <= d <= r and not (gap[0] <= angle <= gap[1])
    tip = math.radians(gap[0])
    px, py = cx + (r - w / 2) * math.cos(tip), cy + (r - w / 2) * math.sin(tip)
    head = polygon([(px - w * 1.6, py), (px + w * 1.6, py), (px, py + w * 2.2)])
    return [(union(arc, head), colour)]


def grid_lines(step, colour=GREY):
    def inside(x, y):
        return (0.08 <= x <= 0.92 and 0.08 <= y <= 0.92
                and (abs((x - 0.08) / step - round((x - 0.08) / step)) * step < 0.025
                     or abs((y - 0.08) / step - round((y - 0.08) / step)) * step < 0.025))
    return [(inside, colour)]


def ruler(colour=YELLOW):
    ticks = union(*[rect(0.12 + i * 0.14, 0.38, 0.15 + i * 0.14, 0.50 if i % 2 else 0.56)
                    for i in range(6)])
    return [(rect(0.06, 0.36, 0.94, 0.70), colour), (ticks, DARK)]


def workspace_icons():
    icon = lambda name, layers: write_icon(name, 24, layers)
    icon("zoom_models", [(rect(0.24, 0.24, 0.56, 0.56), BLUE)] + magnifier(DARK))
    icon("zoom_marked", [(rect(0.24, 0.24, 0.56, 0.56), ORANGE)] + magnifier(DARK))
    icon("zoom_platform", [(rect(0.18, 0.40, 0.62, 0.50), GREY)] + magnifier(DARK))
    icon("mode_zoom", magnifier(DARK) + [(union(rect(0.26, 0.37, 0.54, 0.43),
                                                rect(0.37, 0.26, 0.43, 0.54)), GREEN)])
    icon("mode_select", [(polygon([(0.25, 0.08), (0.25, 0.80), (0.42, 0.63), (0.55, 0.92),
                                   (0.66, 0.87), (0.53, 0.58), (0.76, 0.58)]), DARK)])
    squares = [(0.10, 0.10), (0.54, 0.10), (0.10, 0.54), (0.54, 0.54)]
    icon("select_all", [(rect(x, y, x + 0.36, y + 0.36), BLUE) for x, y in squares])
    icon("select_none", [(minus(rect(x, y, x + 0.36, y + 0.36),
                                rect(x + 0.07, y + 0.07, x + 0.29, y + 0.29)), GREY)
                         for x, y in squares])
    icon("select_invert", [(rect(x, y, x + 0.36, y + 0.36), BLUE if i in (0, 3) else GREY)
                           for i, (x, y) in enumerate(squares)])
    icon("meshrepair_automatic", box_glyph(0.06, 0.10, 0.62) + plus_sign(0.74, 0.74, 0.20))
    icon("meshrepair_zcompensation", box_glyph(0.06, 0.24, 0.56)
         + arrow(0.80, 0.90, 0.80, 0.10, 0.09, GREEN))
    camera = [(rect(0.06, 0.28, 0.72, 0.74), DARK), (rect(0.20, 0.18, 0.40, 0.30), DARK),
              (circle(0.39, 0.51, 0.15), WHITE), (circle(0.39, 0.51, 0.09), BLUE)]
    icon("tool_screenshot2clipboard", camera + [(rect(0.62, 0.48, 0.94, 0.94), FOLDER),
                                                (rect(0.68, 0.58, 0.88, 0.88), PAPER)])
    icon("tool_screenshot2file", camera + [(rect(0.62, 0.48, 0.94, 0.94), GREY),
                                           (rect(0.66, 0.52, 0.90, 0.90), PAPER)])
    icon("tool_autoplacement", box_glyph(0.06, 0.06, 0.40) + box_glyph(0.54, 0.06, 0.40)
         + box_glyph(0.06, 0.54, 0.40) + box_glyph(0.54, 0.54, 0.40))
    icon("tool_reports", [(rect(0.16, 0.06, 0.84, 0.94), GREY), (rect(0.22, 0.12, 0.78, 0.88), PAPER)]
         + [(rect(0.30, 0.24 + i * 0.14, 0.70, 0.29 + i * 0.14), DARK) for i in range(5)])
    icon("tool_stereoview", [(ring(0.28, 0.55, 0.20, 0.07), DARK), (ring(0.72, 0.55, 0.20, 0.07), DARK),
                             (rect(0.46, 0.50, 0.54, 0.56), DARK), (circle(0.28, 0.55, 0.13), RED),
                             (circle(0.72, 0.55, 0.13), (40, 170, 200))])
    icon("tool_centerscreen", [(ring(0.5, 0.5, 0.34, 0.08), DARK),
                               (union(rect(0.47, 0.04, 0.53, 0.30), rect(0.47, 0.70, 0.53, 0.96),
                                      rect(0.04, 0.47, 0.30, 0.53), rect(0.70, 0.47, 0.96, 0.53)), DARK),
                               (circle(0.5, 0.5, 0.07), RED)])
    icon("tool_movemanual", arrow(0.5, 0.5, 0.5, 0.04, 0.09, BLUE) + arrow(0.5, 0.5, 0.5, 0.96, 0.09, BLUE)
         + arrow(0.5, 0.5, 0.04, 0.5, 0.09, BLUE) + arrow(0.5, 0.5, 0.96, 0.5, 0.09, BLUE))
    icon("tool_rotatemanual", ring_arrow(0.5, 0.5, 0.40, 0.12, BLUE))
    icon("tool_rotate_small", ring_arrow(0.5, 0.5, 0.28, 0.10, BLUE))
    icon("tool_scalemanual", [(minus(rect(0.06, 0.06, 0.94, 0.94), rect(0.13, 0.13, 0.87, 0.87)), GREY),
                              (rect(0.06, 0.56, 0.44, 0.94), BLUE)]
         + arrow(0.40, 0.60, 0.84, 0.16, 0.08, DARK))
    icon("tool_putpartonplatform", box_glyph(0.24, 0.04, 0.44) + arrow(0.84, 0.10, 0.84, 0.74, 0.08, GREEN)
         + [(rect(0.04, 0.80, 0.96, 0.92), GREY)])
    tri = polygon([(0.5, 0.08), (0.94, 0.88), (0.06, 0.88)])
    icon("tool_trianglereduction", [(tri, BLUE), (segment(0.5, 0.08, 0.5, 0.88, 0.05), WHITE),
                                    (segment(0.28, 0.48, 0.72, 0.48, 0.05), WHITE)])
    icon("tool_collisiondetection", box_glyph(0.06, 0.30, 0.52) + box_glyph(0.40, 0.10, 0.52, RED))
    icon("tool_newplatform", [(polygon([(0.04, 0.70), (0.30, 0.46), (0.96, 0.46), (0.70, 0.70)]), GREY)]
         + plus_sign(0.72, 0.26, 0.20))
    icon("raster_2_5mm", grid_lines(0.28))
    icon("raster_1mm", grid_lines(0.14))
    icon("tool_shellcreation", [(minus(rect(0.10, 0.10, 0.90, 0.90), rect(0.24, 0.24, 0.76, 0.76)), BLUE)])
    icon("tool_volumecut", box_glyph(0.10, 0.10, 0.80) + [(segment(0.04, 0.70, 0.96, 0.30, 0.07), RED)])
    icon("modul_boolean", [(circle(0.36, 0.5, 0.30), BLUE), (circle(0.64, 0.5, 0.30), ORANGE),
                           (lambda x, y: circle(0.36, 0.5, 0.30)(x, y) and circle(0.64, 0.5, 0.30)(x, y),
                            GREEN)])
    icon("modul_easysupport", box_glyph(0.14, 0.06, 0.72)
         + [(union(rect(0.20, 0.78, 0.26, 0.96), rect(0.46, 0.78, 0.52, 0.96),
                   rect(0.70, 0.72, 0.76, 0.96)), GREY)])
    icon("modul_meshcompare", [(polygon([(0.08, 0.86), (0.40, 0.14), (0.70, 0.86)]), BLUE),
                               (polygon([(0.30, 0.86), (0.62, 0.14), (0.94, 0.86)]), ORANGE)])
    icon("modul_quickcolortexture", palette(0.5, 0.5, 0.44))
    icon("modul_trickythreshold", [(rect(0.08 + i * 0.18, 0.90 - 0.16 * (i + 1), 0.22 + i * 0.18, 0.90),
                                    (40 + 40 * i, 40 + 40 * i, 40 + 40 * i)) for i in range(5)])
    icon("dicom_icon", [(circle(0.5, 0.42, 0.34), GREY), (rect(0.32, 0.62, 0.68, 0.94), GREY),
                        (circle(0.38, 0.38, 0.07), WHITE), (circle(0.62, 0.38, 0.07), WHITE)])
    icon("tool_align", [(rect(0.06, 0.86, 0.94, 0.94), DARK)] + box_glyph(0.10, 0.40, 0.40)
         + arrow(0.76, 0.10, 0.76, 0.80, 0.08, GREEN))
    icon("tool_mirror", [(polygon([(0.44, 0.14), (0.44, 0.86), (0.06, 0.86)]), BLUE),
                         (polygon([(0.56, 0.14), (0.56, 0.86), (0.94, 0.86)]), LIGHT),
                         (union(*[rect(0.48, 0.04 + i * 0.2, 0.52, 0.14 + i * 0.2) for i in range(5)]), DARK)])
    icon("tool_emptyicon", [])
    icon("tool_duplicate", box_glyph(0.04, 0.34, 0.56) + box_glyph(0.40, 0.06, 0.56))
    icon("tool_mergeparts", box_glyph(0.04, 0.04, 0.36) + box_glyph(0.04, 0.58, 0.36)
         + arrow(0.42, 0.5, 0.60, 0.5, 0.07, DARK) + box_glyph(0.62, 0.30, 0.36))
    icon("tool_shellstoparts", box_glyph(0.02, 0.30, 0.36) + arrow(0.40, 0.5, 0.58, 0.5, 0.07, DARK)
         + box_glyph(0.62, 0.04, 0.36) + box_glyph(0.62, 0.58, 0.36))
    icon("tool_inch2mm", ruler() + arrow(0.14, 0.86, 0.86, 0.86, 0.08, GREEN))
    icon("tool_mm2inch", ruler() + arrow(0.86, 0.86, 0.14, 0.86, 0.08, ORANGE))
    icon("tool_addpart", box_glyph(0.04, 0.04, 0.62) + plus_sign(0.74, 0.74, 0.22))
    icon("tool_removepart", box_glyph(0.04, 0.04, 0.62) + minus_sign(0.74, 0.74, 0.22))
    icon("tool_invertpart", box_glyph(0.22, 0.22, 0.56) + arrow(0.16, 0.5, 0.02, 0.5, 0.07, RED)
         + arrow(0.02, 0.30, 0.18, 0.30, 0.06, GREEN))
    icon("tool_renamepart", box_glyph(0.04, 0.04, 0.58) + text_cursor(0.78))
    icon("tool_changecolor", palette(0.5, 0.5, 0.44))
    icon("tool_hideall", eye(GREY, GREY) + slash(DARK))
    icon("tool_showall", eye())
    icon("tool_invertvisibility", eye() + [(lambda x, y: x > 0.5 and ((x - 0.5) / 0.42) ** 2
                                            + ((y - 0.5) / 0.24) ** 2 <= 1, GREY)])
    icon("tool_hideselected", eye(DARK, ORANGE) + slash())
    icon("tool_hideunselected", eye(DARK, GREY) + slash())
    icon("tool_showselected", eye(DARK, ORANGE))
    icon("tool_newpartgroup", folder() + plus_sign(0.76, 0.76, 0.20))
    icon("tool_removeemptygroups", folder() + minus_sign(0.76, 0.76, 0.20))
    icon("tool_removepartgroup", folder() + cross_sign(0.76, 0.76, 0.16))
    icon("tool_renamegroup", folder() + text_cursor(0.82))
    icon("tool_changegroupcolor", folder() + palette(0.74, 0.74, 0.24))
    icon("tool_hidegroup", folder() + slash(DARK))
    icon("tool_showgroup", folder() + [(circle(0.74, 0.72, 0.16), WHITE), (circle(0.74, 0.72, 0.08), BLUE)])
    icon("tool_slicepart", box_glyph(0.10, 0.10, 0.80)
         + [(rect(0.06, 0.30 + i * 0.18, 0.94, 0.34 + i * 0.18), RED) for i in range(4)])
    icon("info_platform", [(circle(0.5, 0.5, 0.46), BLUE), (rect(0.44, 0.42, 0.56, 0.78), WHITE),
                           (circle(0.5, 0.28, 0.07), WHITE)])
    icon("modul_bauteilanalyse", box_glyph(0.04, 0.04, 0.56)
         + [(ring(0.66, 0.66, 0.20, 0.07), DARK), (segment(0.80, 0.80, 0.96, 0.96, 0.09), DARK)])
    icon("analysis_general", [(rect(0.06, 0.90, 0.94, 0.95), DARK), (rect(0.12, 0.50, 0.30, 0.88), BLUE),
                              (rect(0.40, 0.20, 0.58, 0.88), GREEN), (rect(0.68, 0.62, 0.86, 0.88), ORANGE)])
    icon("modul_messung", ruler() + [(rect(0.06, 0.10, 0.12, 0.30), RED), (rect(0.88, 0.10, 0.94, 0.30), RED),
                                     (rect(0.06, 0.18, 0.94, 0.22), RED)])
    icon("modul_pruefung", box_glyph(0.04, 0.04, 0.58)
         + [(circle(0.74, 0.74, 0.24), GREEN),
            (union(segment(0.62, 0.74, 0.71, 0.83, 0.07), segment(0.71, 0.83, 0.86, 0.64, 0.07)),
             WHITE)])
    wrench = union(segment(0.22, 0.78, 0.62, 0.38, 0.14), minus(circle(0.70, 0.30, 0.22),
                                                                 rect(0.66, 0.04, 0.80, 0.30)))
    icon("modul_meshrepair", [(wrench, GREY)])
    icon("volumecut_alignparallel", [(segment(0.10, 0.30, 0.90, 0.30, 0.08), DARK),
                                     (segment(0.10, 0.70, 0.90, 0.70, 0.08), RED)])
    icon("volumecut_alignvertical", [(segment(0.10, 0.80, 0.90, 0.80, 0.08), DARK),
                                     (segment(0.5, 0.10, 0.5, 0.80, 0.08), RED)])
    icon("volumecut_movebasepoint", arrow(0.5, 0.5, 0.5, 0.06, 0.07, DARK) + arrow(0.5, 0.5, 0.94, 0.5, 0.07, DARK)
         + [(circle(0.5, 0.5, 0.13), RED)])
    icon("volumecut_moveparallel", [(segment(0.10, 0.80, 0.90, 0.80, 0.08), RED)]
         + arrow(0.5, 0.74, 0.5, 0.10, 0.08, DARK))
    icon("volumecut_removepoint", [(circle(0.36, 0.5, 0.14), RED)] + cross_sign(0.74, 0.5, 0.16, DARK))
    icon("volumecut_editedge", [(segment(0.06, 0.80, 0.60, 0.80, 0.08), RED),
                                (segment(0.44, 0.62, 0.90, 0.16, 0.12), ORANGE),
                                (polygon([(0.36, 0.72), (0.40, 0.56), (0.52, 0.68)]), DARK)])
    icon("volumecut_resetedge", [(segment(0.06, 0.80, 0.94, 0.80, 0.08), RED)]
         + ring_arrow(0.5, 0.40, 0.28, 0.09, DARK))
    pin = lambda cx: [(circle(cx, 0.34, 0.16), RED), (segment(cx, 0.40, cx, 0.92, 0.06), DARK)]
    icon("volumecut_duplicatepin", pin(0.30) + pin(0.70))
    icon("mode_measure", ruler() + arrow(0.30, 0.84, 0.06, 0.84, 0.06, DARK)
         + arrow(0.70, 0.84, 0.94, 0.84, 0.06, DARK))
    cloud = union(circle(0.32, 0.58, 0.20), circle(0.55, 0.44, 0.26), circle(0.74, 0.62, 0.18),
                  rect(0.30, 0.60, 0.76, 0.80))
    icon("zephra_icon", [(cloud, (70, 140, 220))])

    # The side panel's axis pictures: lower half at the left (the first 7 pixels), the slices in
    # the middle (pixels 7 to 13), the upper half at the right, as clicks on them toggle.
    lower = (rect(0.04, 0.16, 0.27, 0.84), BLUE)
    upper = (rect(0.60, 0.16, 0.96, 0.84), BLUE)
    slices = (rect(0.36, 0.04, 0.51, 0.96), RED)
    icon("schnitte_lr", [lower, upper])
    icon("schnitte_lt_s", [lower, upper, slices])
    icon("schnitte_l_s", [lower, slices])
    icon("schnitte_r_s", [upper, slices])
    icon("schnitte_l", [lower])
    icon("schnitte_r", [upper])
    icon("schnitte_s", [slices])


def analysis_icons():
    """The part-analysis and mesh-repair rows of the model tree and their menu items."""
    tree = lambda name, layers: write_icon(name, 16, layers)
    bars = [(rect(0.06, 0.88, 0.94, 0.94), DARK), (rect(0.12, 0.50, 0.32, 0.86), BLUE),
            (rect(0.40, 0.20, 0.60, 0.86), GREEN), (rect(0.68, 0.60, 0.88, 0.86), ORANGE)]
    tree("bttree_analysis", box_glyph(0.04, 0.04, 0.60)
         + [(ring(0.62, 0.62, 0.24, 0.10), DARK), (segment(0.78, 0.78, 0.96, 0.96, 0.14), DARK)])
    tree("bttree_analysis_general", bars)
    skins = [(rect(0.06, 0.06, 0.94, 0.24), RED), (rect(0.18, 0.40, 0.82, 0.60), GREY),
             (rect(0.06, 0.76, 0.94, 0.94), BLUE)]
    tree("bttree_analysis_updownskin", skins)
    tree("bttree_analysisresult", [(rect(0.10, 0.10, 0.90, 0.90), GREY),
                                   (rect(0.22, 0.22, 0.78, 0.78), PAPER)])
    wrench = union(segment(0.30, 0.70, 0.70, 0.30, 0.16), ring(0.74, 0.26, 0.20, 0.10))
    tree("bttree_meshrepair", box_glyph(0.04, 0.30, 0.60) + [(wrench, DARK)])
    check = polygon([(0.10, 0.52), (0.24, 0.38), (0.42, 0.58), (0.78, 0.16), (0.92, 0.30),
                     (0.42, 0.86)])
    tree("bttree_apply", [(check, GREEN)])
    # A setting or option row: a slider knob on its bar.
    tree("option_general", [(rect(0.10, 0.44, 0.90, 0.56), GREY), (circle(0.36, 0.50, 0.20), BLUE)])
    icon = lambda name, layers: write_icon(name, 24, layers)
    icon("analysis_updownskin", skins)
    icon("tool_remove_analysis", bars + cross_sign(0.74, 0.26, 0.22))
    icon("meshrepair_remove", box_glyph(0.06, 0.24, 0.56) + [(wrench, DARK)]
         + cross_sign(0.74, 0.74, 0.22))
    icon("meshrepair_apply", box_glyph(0.06, 0.24, 0.56) + [(check, GREEN)])
    # The repair workbench's tools: the part with the mark of the tool.
    marks = {
        "selectall": [(rect(0.50, 0.50, 0.94, 0.94), ORANGE)],
        "clearselection": cross_sign(0.74, 0.74, 0.22),
        "toggleselection": [(rect(0.50, 0.50, 0.72, 0.72), ORANGE), (rect(0.72, 0.72, 0.94, 0.94), ORANGE)],
        "zoomselected": [(ring(0.70, 0.70, 0.20, 0.07), DARK)],
        "flipselection": [(segment(0.54, 0.94, 0.94, 0.54, 0.10), RED)],
        "selectfaces": [(polygon([(0.50, 0.94), (0.94, 0.94), (0.72, 0.52)]), ORANGE)],
        "selectsurfaces": [(rect(0.50, 0.56, 0.94, 0.94), ORANGE)],
        "selectshells": [(circle(0.72, 0.72, 0.22), ORANGE)],
        "selectattached": [(segment(0.50, 0.94, 0.94, 0.50, 0.08), ORANGE)],
        "selectsurrounding": [(ring(0.72, 0.72, 0.20, 0.08), ORANGE)],
        "addfaces": plus_sign(0.74, 0.74, 0.22),
        "removefaces": minus_sign(0.74, 0.74, 0.22),
        "addnodes": [(circle(0.74, 0.74, 0.12), GREEN)],
        "movenode": [(circle(0.74, 0.74, 0.12), ORANGE)],
        "fixtrivialholes": [(circle(0.74, 0.74, 0.10), GREEN)],
        "fixspecifiedholes": [(circle(0.74, 0.74, 0.16), GREEN)],
        "fixallholes": [(circle(0.74, 0.74, 0.22), GREEN)],
        "closehole": [(ring(0.74, 0.74, 0.20, 0.08), GREEN)],
        "expandselection": plus_sign(0.74, 0.74, 0.22, ORANGE),
        "shrinkselection": minus_sign(0.74, 0.74, 0.22, ORANGE),
        "stitch": [(segment(0.50, 0.74, 0.94, 0.74, 0.06), DARK), (segment(0.62, 0.60, 0.62, 0.88, 0.05), DARK),
                   (segment(0.82, 0.60, 0.82, 0.88, 0.05), DARK)],
        "extract": [(rect(0.56, 0.56, 0.94, 0.94), GREEN)],
        "splitnonorientededges": [(segment(0.50, 0.50, 0.94, 0.94, 0.08), RED)],
        "fixflippedtriangles": [(check, GREEN)],
        "selfintersections_detect": [(segment(0.50, 0.50, 0.94, 0.94, 0.07), RED), (segment(0.94, 0.50, 0.50, 0.94, 0.07), RED)],
        "selfintersections_remove": cross_sign(0.74, 0.74, 0.22, DARK),
        "selfintersections_split_off": [(segment(0.72, 0.46, 0.72, 0.98, 0.07), RED)],
        "remove_degenerated": [(segment(0.50, 0.80, 0.94, 0.70, 0.06), RED)],
        "remove_double": [(rect(0.50, 0.50, 0.80, 0.80), GREY), (rect(0.64, 0.64, 0.94, 0.94), RED)],
        "overlappingtriangles": [(rect(0.50, 0.50, 0.80, 0.80), ORANGE), (rect(0.64, 0.64, 0.94, 0.94), ORANGE)],
        "selectshellsnegativevolume": minus_sign(0.74, 0.74, 0.22, BLUE),
        "hidefaces": [(rect(0.50, 0.66, 0.94, 0.82), GREY)],
        "showfaces": [(ring(0.72, 0.74, 0.18, 0.06), DARK)],
        "offsetedge": [(segment(0.50, 0.60, 0.94, 0.60, 0.05), DARK), (segment(0.50, 0.86, 0.94, 0.86, 0.05), DARK)],
        "smooth": [(ring(0.72, 0.94, 0.30, 0.06), DARK)],
        "closeline": [(segment(0.50, 0.74, 0.94, 0.74, 0.08), GREEN)],
        "inserttomesh": [(segment(0.72, 0.48, 0.72, 0.96, 0.08), GREEN)],
        "resetline": [(segment(0.50, 0.74, 0.94, 0.74, 0.08), RED)],
    }
    for name, mark in marks.items():
        icon("meshrepair_" + name, box_glyph(0.06, 0.06, 0.56) + mark)
    icon("info_selection", [(circle(0.5, 0.5, 0.42), BLUE), (rect(0.44, 0.40, 0.56, 0.80), WHITE),
                            (rect(0.44, 0.20, 0.56, 0.32), WHITE)])
# --- the primitive gallery and creator -----------------------------------------------------

def cube(x0, y0, s, front=BLUE, top=LIGHT, side=(25, 75, 140)):
    """A cube seen from the front right, as box_glyph, with colours of its own."""
    d = s * 0.3
    return [(polygon([(x0, y0 + d), (x0 + s - d, y0 + d), (x0 + s - d, y0 + s), (x0, y0 + s)]), front),
            (polygon([(x0, y0 + d), (x0 + d, y0), (x0 + s, y0), (x0 + s - d, y0 + d)]), top),
            (polygon([(x0 + s - d, y0 + d), (x0 + s, y0), (x0 + s, y0 + s - d), (x0 + s - d, y0 + s)]), side)]


def primitive_icons():
    """The main module's entry of the gallery, the gallery's tab pictures, the box's large and
    small icons and the pictures of the creator's rows."""
    write_icon("modul_primitive", 24, cube(0.04, 0.10, 0.62) + plus_sign(0.76, 0.26, 0.20))
    write_icon("tab_primitive", 100, cube(0.08, 0.08, 0.56)
               + [(circle(0.74, 0.72, 0.22), ORANGE)])
    write_icon("tab_math", 100, [(ring(0.36, 0.5, 0.28, 0.09), BLUE),
                                 (ring(0.64, 0.5, 0.28, 0.09), GREEN)])
    write_icon("tab_design", 100, palette(0.5, 0.5, 0.44))
    gear = union(ring(0.5, 0.5, 0.34, 0.14),
                 rect(0.44, 0.06, 0.56, 0.20),
                 rect(0.44, 0.80, 0.56, 0.94), rect(0.06, 0.44, 0.20, 0.56),
                 rect(0.80, 0.44, 0.94, 0.56))
    write_icon("tab_technical", 100, [(gear, GREY)])
    write_icon("tab_plugin", 100, [(rect(0.20, 0.30, 0.80, 0.86), GREY),
                                   (rect(0.32, 0.08, 0.42, 0.30), DARK),
                                   (rect(0.58, 0.08, 0.68, 0.30), DARK)])
    write_icon("qgprimitive_box", 100, cube(0.10, 0.10, 0.80, (170, 170, 170), (215, 215, 215),
                                            (120, 120, 120)))
    write_icon("qgprimitive_box_s", 16, cube(0.04, 0.04, 0.92, (170, 170, 170), (215, 215, 215),
                                             (120, 120, 120)))
    write_icon("option_length", 16, arrow(0.5, 0.5, 0.04, 0.5, 0.14, DARK)
               + arrow(0.5, 0.5, 0.96, 0.5, 0.14, DARK))
    write_icon("option_text", 16, text_cursor(0.5))
    write_icon("option_palette", 16, palette(0.5, 0.5, 0.46))
    write_icon("option_general", 16, [(circle(0.5, 0.5, 0.46), BLUE), (rect(0.42, 0.42, 0.58, 0.80), WHITE),
                                      (circle(0.5, 0.26, 0.09), WHITE)])


# --- cursors -----------------------------------------------------------------------------

def boolean_icons():
    """The boolean workbench's operation buttons (48 pixels, and 16 for the popup) and the
    arrows that move parts between its lists."""
    left = circle(0.38, 0.5, 0.27)
    right = circle(0.62, 0.5, 0.27)
    both = lambda x, y: left(x, y) and right(x, y)
    glyphs = {
        "add": [(union(left, right), GREEN)],
        "subtract": [(minus(left, right), GREEN), (ring(0.62, 0.5, 0.27, 0.04), RED)],
        "intersect": [(ring(0.38, 0.5, 0.27, 0.04), GREY), (ring(0.62, 0.5, 0.27, 0.04), GREY),
                      (both, GREEN)],
        "apply": [(union(segment(0.18, 0.52, 0.40, 0.76, 0.12),
                         segment(0.40, 0.76, 0.82, 0.24, 0.12)), GREEN)],
        "undo": ring_arrow(0.5, 0.5, 0.32, 0.09, BLUE),
        "unused": cross_sign(0.5, 0.5, 0.28),
    }
    for name, layers in glyphs.items():
        write_icon("button_boolean_" + name, 48, layers)
        write_icon("button_boolean_" + name + "_small", 16, layers)
    write_icon("button_left", 16, arrow(0.86, 0.5, 0.14, 0.5, 0.16, DARK))
    write_icon("button_right", 16, arrow(0.14, 0.5, 0.86, 0.5, 0.16, DARK))


def printer(scale=1.0):
    """A printer with a sheet in and a sheet out, in the upper left scale x scale of the square."""
    k = scale
    return [(rect(0.26 * k, 0.06 * k, 0.74 * k, 0.36 * k), GREY),
            (rect(0.30 * k, 0.10 * k, 0.70 * k, 0.36 * k), PAPER),
            (rect(0.06 * k, 0.34 * k, 0.94 * k, 0.74 * k), DARK),
            (rect(0.76 * k, 0.42 * k, 0.86 * k, 0.50 * k), GREEN),
            (rect(0.22 * k, 0.62 * k, 0.78 * k, 0.94 * k), GREY),
            (rect(0.26 * k, 0.62 * k, 0.74 * k, 0.90 * k), PAPER),
            (rect(0.32 * k, 0.70 * k, 0.68 * k, 0.74 * k), BLUE),
            (rect(0.32 * k, 0.79 * k, 0.60 * k, 0.83 * k), BLUE)]


def cog(cx, cy, r, colour):
    teeth = union(*[segment(cx - r * math.cos(a), cy - r * math.sin(a),
                            cx + r * math.cos(a), cy + r * math.sin(a), r * 0.45)
                    for a in (0, math.pi / 4, math.pi / 2, 3 * math.pi / 4)])
    return [(minus(union(circle(cx, cy, r * 0.72), teeth), circle(cx, cy, r * 0.32)), colour)]


def print_icons():
    icon = lambda name, layers: write_icon(name, 24, layers)
    icon("tool_print", printer())
    icon("tool_printoptions", printer(0.82) + cog(0.74, 0.74, 0.25, ORANGE))
    page = polygon([(0.14, 0.04), (0.56, 0.04), (0.76, 0.24), (0.76, 0.96), (0.14, 0.96)])
    icon("tool_extensions", [(page, GREY),
                             (polygon([(0.18, 0.08), (0.54, 0.08), (0.72, 0.26), (0.72, 0.92),
                                       (0.18, 0.92)]), PAPER),
                             (polygon([(0.56, 0.04), (0.76, 0.24), (0.56, 0.24)]), GREY)]
         + [(rect(0.26, y, 0.64, y + 0.08), colour)
            for y, colour in ((0.36, BLUE), (0.52, GREEN), (0.68, ORANGE))]
         + [(rect(0.60, 0.60, 0.96, 0.96), BLUE), (check_mark(0.60, 0.60, 0.36), WHITE)])


def check_mark(x0, y0, s):
    return polygon([(x0 + 0.18 * s, y0 + 0.52 * s), (x0 + 0.32 * s, y0 + 0.38 * s),
                    (x0 + 0.44 * s, y0 + 0.54 * s), (x0 + 0.70 * s, y0 + 0.20 * s),
                    (x0 + 0.84 * s, y0 + 0.34 * s), (x0 + 0.44 * s, y0 + 0.82 * s)])


def cloud_icons():
    """The cloud explorer's tree buttons and its logo."""
    write_icon("button_add", 16, plus_sign(0.5, 0.5, 0.36))
    write_icon("button_delete", 16, cross_sign(0.5, 0.5, 0.30))
    cloud = union(circle(0.30, 0.60, 0.20), circle(0.54, 0.44, 0.26), circle(0.74, 0.62, 0.18),
                  rect(0.28, 0.62, 0.76, 0.80))
    write_icon("zephra_logo", 58, [(cloud, (70, 140, 220)),
                                   (segment(0.36, 0.66, 0.66, 0.66, 0.06), WHITE)])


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


def alignment_icons():
    """The alignment tool: two plates in a relation, the axes, undo, reset and keep."""
    icon = lambda name, layers: write_icon(name, 32, layers)
    moving = ORANGE
    plate_low = rect(0.10, 0.78, 0.90, 0.88)
    icon("alignment_parallel", [(plate_low, BLUE), (rect(0.10, 0.22, 0.90, 0.32), moving)]
         + arrow(0.5, 0.36, 0.5, 0.72, 0.07, DARK))
    icon("alignment_antiparallel", [(plate_low, BLUE), (rect(0.10, 0.22, 0.90, 0.32), moving)]
         + arrow(0.32, 0.72, 0.32, 0.38, 0.07, DARK) + arrow(0.68, 0.38, 0.68, 0.72, 0.07, DARK))
    icon("alignment_orthogonal", [(plate_low, BLUE), (rect(0.45, 0.10, 0.55, 0.72), moving)])
    icon("alignment_pointtopoint", [(circle(0.22, 0.26, 0.11), moving), (circle(0.78, 0.76, 0.11), BLUE)]
         + arrow(0.30, 0.34, 0.66, 0.66, 0.07, DARK))
    icon("alignment_planestodistance", [(plate_low, BLUE), (rect(0.10, 0.12, 0.90, 0.22), moving)]
         + arrow(0.5, 0.50, 0.5, 0.26, 0.06, DARK) + arrow(0.5, 0.50, 0.5, 0.74, 0.06, DARK))
    for axis, colour, shaft in (("x", RED, ((0.10, 0.62), (0.92, 0.62))),
                                ("y", GREEN, ((0.30, 0.92), (0.74, 0.30))),
                                ("z", BLUE, ((0.30, 0.92), (0.30, 0.08)))):
        (ax, ay), (bx, by) = shaft
        icon("alignment_" + axis + "axis",
             [(rect(0.48, 0.70, 0.94, 0.80), moving)] + arrow(ax, ay, bx, by, 0.08, colour))
    icon("alignment_undo", ring_arrow(0.5, 0.5, 0.36, 0.11, DARK, gap=(200, 270)))
    icon("alignment_reset", ring_arrow(0.5, 0.5, 0.36, 0.11, RED, gap=(200, 270))
         + [(circle(0.5, 0.5, 0.08), RED)])
    icon("alignment_fixposition", [(plate_low, BLUE), (rect(0.20, 0.40, 0.80, 0.76), moving),
                                   (rect(0.40, 0.10, 0.60, 0.40), DARK)])


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def shade(rgb, f):
    return tuple(max(0, min(255, round(c * f))) for c in rgb)


def part_colour(bgr):
    """A primitive's default part colour (0x00BBGGRR) as RGB."""
    return (bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF)


def round_primitive_icons():
    """The frustum family, the sphere and ellipsoid and the two tori: a large icon (64 pixels)
    for the gallery and a small one (16 pixels, name + "_s") for the settings tree, each body
    in its default colour, lit from the upper left."""
    def both(name, layers):
        write_icon(name, 64, layers)
        write_icon(name + "_s", 16, layers)

    def pyramid(c):
        return [(polygon([(0.50, 0.08), (0.08, 0.86), (0.56, 0.94)]), shade(c, 1.1)),
                (polygon([(0.50, 0.08), (0.56, 0.94), (0.92, 0.80)]), shade(c, 0.7))]

    def frustum_pyramid(c):
        return [(polygon([(0.34, 0.16), (0.62, 0.20), (0.56, 0.94), (0.08, 0.84)]), shade(c, 1.1)),
                (polygon([(0.62, 0.20), (0.74, 0.14), (0.92, 0.80), (0.56, 0.94)]), shade(c, 0.7)),
                (polygon([(0.34, 0.16), (0.46, 0.10), (0.74, 0.14), (0.62, 0.20)]), shade(c, 1.3))]

    def round_body(c, top, bottom, height=(0.16, 0.84)):
        """A solid of revolution seen from the side: radii of the top and bottom ellipses."""
        y0, y1 = height
        body = union(polygon([(0.5 - top, y0), (0.5 + top, y0), (0.5 + bottom, y1),
                              (0.5 - bottom, y1)]),
                     ellipse(0.5, y1, bottom, bottom * 0.28) if bottom > 0 else rect(0, 0, 0, 0))
        lit = polygon([(0.5 - top, y0), (0.5, y0), (0.5, y1 + bottom * 0.28), (0.5 - bottom, y1)])
        layers = [(body, shade(c, 0.75)), (minus(lit, minus(rect(0, 0, 1, 1), body)), shade(c, 1.05))]
        if top > 0:
            layers.append((ellipse(0.5, y0, top, top * 0.28), shade(c, 1.3)))
        return layers

    both("qgprimitive_pyramid", pyramid(part_colour(0x0080FF)))
    both("qgprimitive_frustumpyramid", frustum_pyramid(part_colour(0x4C9B9B)))
    both("qgprimitive_cylinder", round_body(part_colour(0x808080), 0.34, 0.34))
    both("qgprimitive_cone", round_body(part_colour(0x0057D8), 0.0, 0.40, (0.06, 0.82)))
    both("qgprimitive_frustumcone", round_body(part_colour(0x004080), 0.22, 0.42))
    sphere = part_colour(0x004080)
    both("qgprimitive_sphere", [(circle(0.5, 0.5, 0.44), shade(sphere, 0.8)),
                                (circle(0.42, 0.42, 0.30), sphere),
                                (circle(0.34, 0.34, 0.12), shade(sphere, 1.5))])
    egg = part_colour(0x78B4F0)
    both("qgprimitive_ellipsoid", [(ellipse(0.5, 0.5, 0.46, 0.30), shade(egg, 0.8)),
                                   (ellipse(0.42, 0.44, 0.32, 0.20), egg),
                                   (ellipse(0.32, 0.38, 0.12, 0.07), shade(egg, 1.2))])
    for name, bgr, rx, ry in (("qgprimitive_torus", 0x808080, 0.44, 0.30),
                              ("qgprimitive_elliptical_torus", 0x4C9B9B, 0.47, 0.24)):
        c = part_colour(bgr)
        ring_shape = minus(ellipse(0.5, 0.5, rx, ry), ellipse(0.5, 0.5, rx * 0.45, ry * 0.40))
        upper = minus(ring_shape, rect(0, 0.5, 1, 1))
        both(name, [(ring_shape, shade(c, 0.75)), (upper, shade(c, 1.1))])


def solid_and_surface_icons():
    """The helix, the rhombicuboctahedron and the four mathematical bodies, large and small as
    the round primitives, each in its default colour."""
    def both(name, layers):
        write_icon(name, 64, layers)
        write_icon(name + "_s", 16, layers)

    def strokes(points, w):
        return union(*[segment(ax, ay, bx, by, w) for (ax, ay), (bx, by) in zip(points, points[1:])])

    # The helix: a coil of two and a half turns seen from the side, its back half darker.
    coil = part_colour(0x4C9B9B)
    back, front = [], []
    steps = 120
    for i in range(steps):
        t0, t1 = i * 5 * math.pi / steps, (i + 1) * 5 * math.pi / steps
        p0 = (0.5 + 0.34 * math.sin(t0), 0.86 - 0.72 * t0 / (5 * math.pi) + 0.08 * math.cos(t0))
        p1 = (0.5 + 0.34 * math.sin(t1), 0.86 - 0.72 * t1 / (5 * math.pi) + 0.08 * math.cos(t1))
        (front if math.cos((t0 + t1) / 2) > 0 else back).append(segment(*p0, *p1, 0.13))
    both("qgprimitive_helix", [(union(*back), shade(coil, 0.6)), (union(*front), shade(coil, 1.1))])

    # The rhombicuboctahedron seen along an axis: the square facing us, four squares around it,
    # triangles in the corners.
    rc = part_colour(0x004080)
    a, c = 0.20, 0.46
    octagon = polygon([(0.5 - a, 0.5 - c), (0.5 + a, 0.5 - c), (0.5 + c, 0.5 - a), (0.5 + c, 0.5 + a),
                       (0.5 + a, 0.5 + c), (0.5 - a, 0.5 + c), (0.5 - c, 0.5 + a), (0.5 - c, 0.5 - a)])
    middle = rect(0.5 - a, 0.5 - a, 0.5 + a, 0.5 + a)
    top = polygon([(0.5 - a, 0.5 - c), (0.5 + a, 0.5 - c), (0.5 + a, 0.5 - a), (0.5 - a, 0.5 - a)])
    left = polygon([(0.5 - c, 0.5 - a), (0.5 - a, 0.5 - a), (0.5 - a, 0.5 + a), (0.5 - c, 0.5 + a)])
    both("qgprimitive_Rhombenkuboktaeder", [(octagon, shade(rc, 0.75)), (top, shade(rc, 1.5)),
                                            (left, shade(rc, 1.25)), (middle, shade(rc, 1.05))])

    # The Moebius strip: a flat band around an ellipse with its half turn at the front.
    grey = part_colour(0x808080)
    band = minus(ellipse(0.5, 0.5, 0.46, 0.30), ellipse(0.5, 0.5, 0.30, 0.16))
    upper = minus(band, rect(0, 0.5, 1, 1))
    twist = polygon([(0.42, 0.66), (0.52, 0.66), (0.62, 0.80), (0.52, 0.80)])
    both("qgprimitive_moebiusstrip", [(band, shade(grey, 0.7)), (upper, shade(grey, 1.15)),
                                      (twist, shade(grey, 1.4))])

    # The Klein bottle: a bulb whose neck bends round and enters it from below.
    kc = part_colour(0x0080FF)
    neck = [(0.62 + 0.22 * math.cos(t), 0.30 + 0.22 * math.sin(t))
            for t in [math.pi * (-0.9 + 1.7 * i / 24) for i in range(25)]]
    neck += [(0.84, 0.52), (0.78, 0.76), (0.56, 0.92), (0.42, 0.84)]
    both("qgprimitive_klein_bottle", [(ellipse(0.36, 0.62, 0.28, 0.30), shade(kc, 0.8)),
                                      (ellipse(0.30, 0.56, 0.14, 0.16), shade(kc, 1.15)),
                                      (strokes(neck, 0.10), shade(kc, 1.0))])

    # The Menger sponge: a cube whose front shows the carpet of two steps.
    mc = part_colour(0x4C9B9B)
    x0, y0, s = 0.06, 0.20, 0.72
    d = 0.18

    def carpet(x, y):
        u, v = (x - x0) / s, (y - y0) / s
        if not (0 <= u <= 1 and 0 <= v <= 1):
            return False
        for _ in range(2):
            u, v = u * 3, v * 3
            if int(u) % 3 == 1 and int(v) % 3 == 1:
                return False
            u, v = u - int(u), v - int(v)
        return True
    both("qgprimitive_menger_sponge",
         [(polygon([(x0, y0), (x0 + d, y0 - d), (x0 + s + d, y0 - d), (x0 + s, y0)]), shade(mc, 1.3)),
          (polygon([(x0 + s, y0), (x0 + s + d, y0 - d), (x0 + s + d, y0 + s - d), (x0 + s, y0 + s)]),
           shade(mc, 0.6)),
          (rect(x0, y0, x0 + s, y0 + s), shade(mc, 0.35)), (carpet, shade(mc, 1.0))])

    # The Sierpinski pyramid seen from the front: the triangle of two steps.
    sc = part_colour(0x4C9B9B)

    def corners(tri, steps):
        if steps == 0:
            return [tri]
        (ax, ay), (bx, by), (cx, cy) = tri
        ab, bc, ca = ((ax + bx) / 2, (ay + by) / 2), ((bx + cx) / 2, (by + cy) / 2), ((cx + ax) / 2, (cy + ay) / 2)
        return (corners(((ax, ay), ab, ca), steps - 1) + corners((ab, (bx, by), bc), steps - 1)
                + corners((ca, bc, (cx, cy)), steps - 1))
    sierpinski = union(*[polygon(list(t)) for t in corners(((0.5, 0.08), (0.04, 0.90), (0.96, 0.90)), 2)])
    both("qgprimitive_sierpinski_pyramid", [(sierpinski, shade(sc, 1.05))])


def measurement_icons():
    """The measurement rows of the model tree, their menu items and the measurement frame."""
    tree = lambda name, layers: write_icon(name, 16, layers)
    tree("bttree_messung", ruler())
    shackle = ring(0.5, 0.34, 0.22, 0.09)
    body = rect(0.22, 0.44, 0.78, 0.92)
    tree("bttree_locked", [(shackle, DARK), (body, YELLOW)])
    tree("bttree_unlocked", [(minus(shackle, rect(0.55, 0.34, 0.80, 0.48)), DARK), (body, GREY)])
    icon = lambda name, layers: write_icon(name, 24, layers)
    point = [(circle(0.30, 0.62, 0.12), BLUE)]
    icon("mess_remove", ruler() + cross_sign(0.76, 0.22, 0.2))
    icon("mess_rename", ruler() + text_cursor(0.80))
    icon("mess_edit_point", point + [(segment(0.45, 0.80, 0.86, 0.20, 0.10), DARK)])
    icon("mess_remove_point", point + cross_sign(0.74, 0.26, 0.2))
    frame_tool_icons()


def inspection_icons():
    """The inspection plan's rows of the model tree and their menu items."""
    tree = lambda name, layers: write_icon(name, 16, layers)
    sheet = [(rect(0.18, 0.10, 0.82, 0.94), PAPER), (minus(rect(0.18, 0.10, 0.82, 0.94),
                                                         rect(0.26, 0.18, 0.74, 0.86)), DARK)]
    check = [(union(segment(0.30, 0.55, 0.45, 0.72, 0.12), segment(0.45, 0.72, 0.74, 0.30, 0.12)),
              GREEN)]
    lines = [(rect(0.32, y, 0.68, y + 0.06), GREY) for y in (0.30, 0.46, 0.62)]
    tree("bttree_pruefung", sheet + [(rect(0.36, 0.04, 0.64, 0.18), DARK)] + check)
    tree("bttree_plus", plus_sign(0.5, 0.5, 0.34))
    tree("bttree_testresult", sheet + lines + [(circle(0.70, 0.76, 0.16), GREEN)])
    tree("bttree_folder_closed", folder())
    tree("bttree_property", [(circle(0.5, 0.5, 0.18), BLUE)])
    icon = lambda name, layers: write_icon(name, 24, layers)
    icon("test_remove", sheet + check + cross_sign(0.76, 0.22, 0.2))
    icon("test_rename", sheet + check + text_cursor(0.80))
    icon("test_addvalue", sheet + lines + plus_sign(0.76, 0.24, 0.2))
    icon("test_removevalue", sheet + lines + minus_sign(0.76, 0.24, 0.2))
    icon("test_addresult", sheet + check + plus_sign(0.76, 0.24, 0.2))
    icon("test_removeresult", sheet + check + minus_sign(0.76, 0.24, 0.2))


def frame_tool_icons():
    """The measurement frame's tool buttons: point modes and measuring modes, 32 pixels."""
    icon = lambda name, layers: write_icon(name, 32, layers)
    dot = lambda x, y, c=RED: (circle(x, y, 0.09), c)
    edge = (segment(0.15, 0.80, 0.85, 0.20, 0.07), DARK)
    face = (polygon([(0.10, 0.70), (0.55, 0.90), (0.90, 0.55), (0.45, 0.35)]), GREY)
    cut = (segment(0.10, 0.50, 0.90, 0.50, 0.06), BLUE)
    icon("sel_punkt_frei", [face, dot(0.50, 0.62)])
    icon("sel_punkt_kante", [edge, dot(0.50, 0.50)])
    icon("sel_punkt_ecke", [edge, dot(0.85, 0.20)])
    icon("sel_schnitt_frei", [cut, dot(0.50, 0.50)])
    icon("sel_schnitt_ecke", [cut, dot(0.90, 0.50)])
    icon("mess_show_anchor", [dot(0.25, 0.75, YELLOW), dot(0.75, 0.25, YELLOW),
                              (segment(0.25, 0.75, 0.75, 0.25, 0.04), DARK)])
    line = lambda ax, ay, bx, by, c=DARK: (segment(ax, ay, bx, by, 0.06), c)
    icon("mess_gruppe_abstand", ruler())
    icon("mess_gruppe_winkel", [line(0.15, 0.85, 0.85, 0.85), line(0.15, 0.85, 0.70, 0.20),
                                (ring(0.15, 0.85, 0.40, 0.06), ORANGE)])
    icon("mess_gruppe_radius", [(ring(0.5, 0.5, 0.38, 0.07), DARK), line(0.5, 0.5, 0.85, 0.35, RED)])
    icon("mess_hinweis", [(rect(0.10, 0.15, 0.90, 0.65), YELLOW), line(0.30, 0.65, 0.20, 0.90)]
         + text_cursor(0.50))
    icon("mess_wallthickness", [(rect(0.30, 0.10, 0.70, 0.90), GREY), line(0.30, 0.50, 0.70, 0.50, RED)])
    icon("mess_punkt_punkt", [line(0.20, 0.80, 0.80, 0.20, RED), dot(0.20, 0.80, DARK), dot(0.80, 0.20, DARK)])
    icon("mess_punkt_linie", [line(0.70, 0.10, 0.70, 0.90), line(0.20, 0.50, 0.70, 0.50, RED),
                              dot(0.20, 0.50, DARK)])
    icon("mess_linie_punkt", [line(0.30, 0.10, 0.30, 0.90), line(0.30, 0.50, 0.80, 0.50, RED),
                              dot(0.80, 0.50, DARK)])
    icon("mess_linie_linie", [line(0.20, 0.10, 0.20, 0.90), line(0.80, 0.10, 0.80, 0.90),
                              line(0.20, 0.50, 0.80, 0.50, RED)])
    icon("mess_flaeche_punkt", [face, line(0.50, 0.62, 0.50, 0.15, RED), dot(0.50, 0.15, DARK)])
    icon("mess_radius_bogen", [(minus(ring(0.5, 0.6, 0.36, 0.07), rect(0.0, 0.6, 1.0, 1.0)), DARK),
                               line(0.5, 0.6, 0.80, 0.40, RED)])
    icon("mess_radius_3pkt", [(ring(0.5, 0.5, 0.36, 0.05), DARK), dot(0.14, 0.5), dot(0.86, 0.5), dot(0.5, 0.14)])
    icon("mess_radius_4pkt", [(circle(0.5, 0.5, 0.38), GREY), dot(0.14, 0.5), dot(0.86, 0.5),
                              dot(0.5, 0.14), dot(0.5, 0.86)])
    icon("mess_winkel_3pkt", [line(0.15, 0.85, 0.85, 0.85), line(0.15, 0.85, 0.70, 0.20),
                              dot(0.15, 0.85), dot(0.85, 0.85), dot(0.70, 0.20)])
    icon("mess_winkel_2lin", [line(0.15, 0.85, 0.85, 0.85, RED), line(0.15, 0.85, 0.70, 0.20, BLUE)])


def slice_icons():
    """The slice workbench: stacks of layer outlines and what is done with them."""
    icon = lambda name, layers: write_icon(name, 24, layers)
    tree = lambda name, layers: write_icon(name, 16, layers)

    def layers_glyph(colour=BLUE, x0=0.10, y0=0.14, x1=0.78, y1=0.86):
        """Three stacked layer plates seen from the side."""
        h = (y1 - y0) / 5
        return [(rect(x0, y0 + i * 2 * h, x1, y0 + i * 2 * h + h), colour) for i in range(3)]

    def outline(colour=BLUE):
        return [(minus(rect(0.12, 0.12, 0.88, 0.88), rect(0.22, 0.22, 0.78, 0.78)), colour)]

    tree("bttree_slices", layers_glyph(BLUE, 0.06, 0.10, 0.94, 0.90))
    tree("option_slice", layers_glyph(BLUE, 0.06, 0.10, 0.94, 0.90))
    tree("bttree_slicegroup", folder() + layers_glyph(BLUE, 0.30, 0.46, 0.94, 0.90))
    # White so that the row tints it with the slice's colour.
    tree("bttree_slice", [(minus(rect(0.10, 0.10, 0.90, 0.90), rect(0.26, 0.26, 0.74, 0.74)), WHITE),
                          (minus(rect(0.04, 0.04, 0.96, 0.96), rect(0.10, 0.10, 0.90, 0.90)), DARK)])
    icon("slice_zoom_all", layers_glyph(GREY, 0.14, 0.18, 0.58, 0.58) + magnifier(DARK))
    icon("slice_zoom_marked", layers_glyph(ORANGE, 0.14, 0.18, 0.58, 0.58) + magnifier(DARK))
    icon("slice_mode_zoom", magnifier(DARK) + [(union(rect(0.26, 0.37, 0.54, 0.43),
                                                      rect(0.37, 0.26, 0.43, 0.54)), BLUE)])
    icon("slice_mode_select", [(polygon([(0.25, 0.08), (0.25, 0.80), (0.42, 0.63), (0.55, 0.92),
                                         (0.66, 0.87), (0.53, 0.58), (0.76, 0.58)]), BLUE)])
    icon("slice_movemanual", outline() + arrow(0.30, 0.50, 0.90, 0.50, 0.07, DARK))
    icon("slice_rotatemanual", outline() + ring_arrow(0.5, 0.5, 0.30, 0.08, DARK))
    icon("slice_scalemanual", outline() + arrow(0.30, 0.70, 0.90, 0.10, 0.07, DARK))
    icon("slice_addslice", layers_glyph() + plus_sign(0.76, 0.76, 0.20))
    icon("slice_removeslice", layers_glyph() + cross_sign(0.76, 0.76, 0.16))
    icon("slice_exportinfo", layers_glyph() + [(circle(0.74, 0.74, 0.20), BLUE),
                                              (rect(0.71, 0.64, 0.77, 0.86), WHITE)])
    icon("slice_duplicate", layers_glyph(BLUE, 0.06, 0.06, 0.56, 0.56)
         + layers_glyph(ORANGE, 0.40, 0.44, 0.94, 0.94))
    icon("slice_rename", layers_glyph(GREY) + text_cursor(0.78))
    icon("slice_changecolor", layers_glyph(GREY) + palette(0.72, 0.72, 0.22))
    icon("slice_merge", layers_glyph(BLUE, 0.06, 0.14, 0.46, 0.86)
         + layers_glyph(ORANGE, 0.54, 0.14, 0.94, 0.86))
    icon("slice_executeluascript", [(rect(0.10, 0.10, 0.90, 0.90), DARK),
                                    (rect(0.22, 0.30, 0.60, 0.36), GREEN),
                                    (rect(0.22, 0.48, 0.76, 0.54), GREEN),
                                    (rect(0.22, 0.66, 0.50, 0.72), GREEN)])
    icon("slice_aggregation", layers_glyph(GREEN))
    icon("slice_cleargrouping", folder() + cross_sign(0.76, 0.76, 0.16))
    icon("slice_showselected", eye(DARK, ORANGE))
    icon("slice_hideselected", eye(DARK, ORANGE) + slash())
    icon("slice_hideunselected", eye(DARK, GREY) + slash())
    icon("slice_applycalculations", layers_glyph() + [(circle(0.76, 0.76, 0.20), GREEN)])
    icon("slice_mirror", [(polygon([(0.08, 0.20), (0.44, 0.50), (0.08, 0.80)]), BLUE),
                          (polygon([(0.92, 0.20), (0.56, 0.50), (0.92, 0.80)]), ORANGE),
                          (rect(0.48, 0.06, 0.52, 0.94), DARK)])
    icon("slice_boolean", [(circle(0.38, 0.50, 0.28), BLUE), (circle(0.62, 0.50, 0.28), ORANGE)])
    icon("slice_intersection", [(ring(0.38, 0.50, 0.28, 0.05), DARK), (ring(0.62, 0.50, 0.28, 0.05), DARK),
                                (lambda x, y: math.hypot(x - 0.38, y - 0.5) <= 0.28
                                 and math.hypot(x - 0.62, y - 0.5) <= 0.28, ORANGE)])
    icon("slice_createfilling", outline() + grid_lines(0.14, GREEN))
    icon("slice_createoffset", outline() + [(minus(rect(0.30, 0.30, 0.70, 0.70),
                                                    rect(0.36, 0.36, 0.64, 0.64)), ORANGE)])
    icon("slice_createskeleton", outline() + [(segment(0.22, 0.22, 0.78, 0.78, 0.06), ORANGE),
                                              (segment(0.78, 0.22, 0.22, 0.78, 0.06), ORANGE)])
    icon("slice_pointreduction", [(circle(x, y, 0.07), BLUE) for x, y in
                                  ((0.12, 0.70), (0.35, 0.30), (0.62, 0.55), (0.88, 0.25))])
    icon("slice_hatchcutting", grid_lines(0.2, BLUE) + [(segment(0.10, 0.90, 0.90, 0.10, 0.06), RED)])
    icon("slice_hatchconversion", grid_lines(0.2, BLUE) + arrow(0.15, 0.85, 0.85, 0.85, 0.06, DARK))
    icon("tool_newslicegroup", folder() + plus_sign(0.76, 0.76, 0.20))
    icon("tool_removeslicegroup", folder() + cross_sign(0.76, 0.76, 0.16))
    squares = [(0.10, 0.10), (0.54, 0.10), (0.10, 0.54), (0.54, 0.54)]
    icon("select_slices_all", [(minus(rect(x, y, x + 0.36, y + 0.36),
                                      rect(x + 0.07, y + 0.07, x + 0.29, y + 0.29)), BLUE)
                               for x, y in squares])
    icon("select_slices_none", [(minus(rect(x, y, x + 0.36, y + 0.36),
                                       rect(x + 0.07, y + 0.07, x + 0.29, y + 0.29)), GREY)
                                for x, y in squares])
    icon("select_slices_invert", [(minus(rect(x, y, x + 0.36, y + 0.36),
                                         rect(x + 0.07, y + 0.07, x + 0.29, y + 0.29)),
                                   BLUE if i in (0, 3) else GREY) for i, (x, y) in enumerate(squares)])


if __name__ == "__main__":
    os.makedirs(os.path.join(ROOT, 'png'), exist_ok=True)
    os.makedirs(os.path.join(ROOT, 'cur'), exist_ok=True)
    icons()
    warning_icons()
    workspace_icons()
    print_icons()
    alignment_icons()
    analysis_icons()
    primitive_icons()
    boolean_icons()
    cloud_icons()
    round_primitive_icons()
    solid_and_surface_icons()
    measurement_icons()
    inspection_icons()
    slice_icons()
    cursors()
