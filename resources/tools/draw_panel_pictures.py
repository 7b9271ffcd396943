#!/usr/bin/env python3
"""Draws the pictures of the title area and the side panels (recording
icon, left tool buttons, student list icons) into resources/uires/IMG.
Buttons are strips of four states side by side: normal, hover, pushed down,
disabled. Run it again after changing a shape; the PNGs are kept in the
tree."""
import math

from draw_classroom_pictures import BLUE, GOLD, GREEN, GREY, RED, WHITE, Canvas

CLEAR = (0, 0, 0, 0)
DARK = (58, 64, 80, 255)
BUTTON = 40


def shade(colour, k):
    r, g, b, a = colour
    return (min(255, int(r * k)), min(255, int(g * k)), min(255, int(b * k)), a)


def grey(colour):
    r, g, b, a = colour
    v = int((r + g + b) / 3 * 0.7)
    return (v, v, v, a)


def rounded(c, x0, y0, x1, y1, rad, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            dx = max(x0 + rad - x - 0.5, 0, x + 0.5 - (x1 - rad))
            dy = max(y0 + rad - y - 0.5, 0, y + 0.5 - (y1 - rad))
            if math.hypot(dx, dy) <= rad:
                c.put(x, y, colour)


def button_strip(name, ground, glyph):
    """glyph(canvas, x0, colour) draws the sign into the button at x0."""
    c = Canvas(BUTTON * 4, BUTTON)
    for state, k in enumerate((1.0, 1.2, 0.8, None)):
        x0 = state * BUTTON
        bg = grey(ground) if k is None else shade(ground, k)
        rounded(c, x0 + 2, 2, x0 + BUTTON - 2, BUTTON - 2, 8, bg)
        glyph(c, x0, (200, 200, 200, 255) if k is None else WHITE)
    c.save(name)


def doc_camera(c, x0, col):
    c.rect(x0 + 10, 28, x0 + 30, 31, col)
    c.line(x0 + 14, 28, x0 + 20, 12, 3, col)
    c.line(x0 + 20, 12, x0 + 28, 16, 3, col)
    c.circle(x0 + 28, 18, 4, col)


def monitor(c, x0, col):
    c.rect(x0 + 9, 10, x0 + 31, 26, col)
    c.rect(x0 + 11, 12, x0 + 29, 24, CLEAR)
    c.rect(x0 + 18, 26, x0 + 22, 30, col)
    c.rect(x0 + 14, 30, x0 + 26, 32, col)


def layout_free(c, x0, col):
    c.rect(x0 + 9, 10, x0 + 20, 19, col)
    c.rect(x0 + 22, 14, x0 + 31, 22, col)
    c.rect(x0 + 12, 23, x0 + 24, 31, col)


def layout_average(c, x0, col):
    for row in range(2):
        for column in range(2):
            c.rect(x0 + 10 + column * 11, 10 + row * 11, x0 + 19 + column * 11, 19 + row * 11, col)


def thumb(count):
    def draw(c, x0, col):
        c.rect(x0 + 10, 18, x0 + 15, 30, col)
        c.rect(x0 + 16, 17, x0 + 27, 30, col)
        c.line(x0 + 18, 17, x0 + 21, 9, 3, col)
        for i in range(count):
            c.circle(x0 + 30, 10 + i * 7, 2.5, GOLD)
    return draw


def sort_icon(by_stars):
    def draw(c, x0, col):
        c.rect(x0 + 10, 11, x0 + 30, 14, col)
        c.rect(x0 + 10, 19, x0 + 25, 22, col)
        c.rect(x0 + 10, 27, x0 + 20, 30, col)
        if by_stars:
            star(c, x0 + 29, 27, 7, GOLD)
    return draw


def star(c, cx, cy, r, col):
    points = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        rad = r if i % 2 == 0 else r * 0.45
        points.append((cx + rad * math.cos(a), cy + rad * math.sin(a)))
    for y in range(int(cy - r) - 1, int(cy + r) + 2):
        for x in range(int(cx - r) - 1, int(cx + r) + 2):
            px, py, inside = x + 0.5, y + 0.5, False
            for i in range(10):
                (ax, ay), (bx, by) = points[i], points[(i + 1) % 10]
                if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
                    inside = not inside
            if inside:
                c.put(x, y, col)


def main():
    # Recording: 0 recording (red dot), 1 a ring, 2 idle (grey dot).
    c = Canvas(16 * 3, 16)
    c.circle(8, 8, 6, RED)
    c.circle(24, 8, 6, RED, 4)
    c.circle(40, 8, 6, GREY)
    c.save("panel_record")
    for name, ground, glyph in (
        ("left_highmeter_open", BLUE, doc_camera),
        ("left_highmeter_close", DARK, doc_camera),
        ("left_sharescreen_open", BLUE, monitor),
        ("left_sharescreen_close", DARK, monitor),
        ("left_layout_free", DARK, layout_free),
        ("left_layout_average", BLUE, layout_average),
        ("left_thumb_0", DARK, thumb(0)),
        ("left_thumb_1", DARK, thumb(1)),
        ("left_thumb_2", DARK, thumb(2)),
        ("left_thumb_3", DARK, thumb(3)),
        ("stulist_sort_default", DARK, sort_icon(False)),
        ("stulist_sort_thumbup", DARK, sort_icon(True)),
    ):
        button_strip(name, ground, glyph)
    # Class status: 0 none, 1 in class, 2 left early, 3 late.
    c = Canvas(16 * 4, 16)
    for i, col in enumerate((GREY, GREEN, RED, GOLD)):
        c.circle(i * 16 + 8, 8, 5, col)
    c.save("stulist_status")
    # Devices: 0 unknown, 1 iPhone, 2 iPad, 3 Mac, 4 Android, 5 Windows.
    c = Canvas(16 * 6, 16)
    c.circle(8, 8, 2, GREY)
    c.rect(16 + 5, 2, 16 + 11, 14, WHITE)
    c.rect(32 + 3, 2, 32 + 13, 14, WHITE)
    c.rect(48 + 2, 3, 48 + 14, 11, WHITE)
    c.rect(48 + 1, 11, 48 + 15, 13, WHITE)
    c.rect(64 + 5, 2, 64 + 11, 14, GREEN)
    c.rect(80 + 2, 2, 80 + 14, 11, BLUE)
    c.rect(80 + 6, 11, 80 + 10, 14, BLUE)
    c.save("stulist_device")
    c = Canvas(16, 16)
    star(c, 8, 8.5, 7, GOLD)
    c.save("stulist_star")


if __name__ == "__main__":
    main()
