#!/usr/bin/env python3
"""Draws the classroom's small pictures (video states, class states, the
microphone's volume steps) into resources/uires/IMG as PNG files. Plain
shapes on a transparent ground, so the texts beside them in the layouts say
what they mean. Run it again after changing a shape; the PNGs are kept in
the tree."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "uires", "IMG")


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def circle(self, cx, cy, r, c, inner=0.0):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if inner <= d <= r:
                    self.px[y][x] = c

    def line(self, x0, y0, x1, y1, width, c):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            self.circle_at(x, y, width / 2, c)

    def circle_at(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r:
                    self.put(x, y, c)

    def save(self, name):
        raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(os.path.join(OUT, name + ".png"), "wb") as f:
            f.write(png)


WHITE = (255, 255, 255, 235)
GREY = (170, 176, 190, 255)
GOLD = (255, 210, 74, 255)
GREEN = (92, 200, 120, 255)
RED = (232, 86, 86, 255)
BLUE = (57, 145, 209, 255)


def person(c, cx, cy, s, colour):
    c.circle(cx, cy - s * 0.35, s * 0.22, colour)
    for y in range(int(cy), int(cy + s * 0.55)):
        half = s * 0.38 * min(1.0, (y - cy + 4) / (s * 0.25))
        c.rect(int(cx - half), y, int(cx + half), y + 1, colour)


def camera(c, x, y, colour):
    c.rect(x, y + 8, x + 28, y + 30, colour)
    for i in range(12):
        c.rect(x + 28, y + 14 - i // 2, x + 29 + i, y + 24 + i // 2, colour)


def main():
    os.makedirs(OUT, exist_ok=True)
    # No video: a camera, crossed out.
    c = Canvas(48, 48)
    camera(c, 4, 5, GREY)
    c.line(6, 40, 42, 6, 4, RED)
    c.save("video_novideo")
    # Teacher coming: a person with a clock.
    c = Canvas(96, 96)
    person(c, 40, 50, 56, GREY)
    c.circle(70, 30, 16, GOLD, 12)
    c.line(70, 30, 70, 20, 3, GOLD)
    c.line(70, 30, 78, 34, 3, GOLD)
    c.save("video_teacher_coming")
    # Teacher left: a person and an arrow out.
    c = Canvas(96, 96)
    person(c, 36, 50, 56, GREY)
    c.line(58, 48, 86, 48, 5, RED)
    c.line(86, 48, 76, 38, 5, RED)
    c.line(86, 48, 76, 58, 5, RED)
    c.save("video_teacher_left")
    # On central: a person on a stage.
    c = Canvas(96, 96)
    person(c, 48, 40, 52, WHITE)
    c.rect(14, 72, 82, 80, GOLD)
    c.save("video_on_central")
    # Class states: waiting (hourglass), before class (door), notes (list), over (flag).
    c = Canvas(96, 96)
    for i in range(28):
        c.rect(20 + i, 16 + i, 76 - i, 17 + i, BLUE)
        c.rect(20 + i, 79 - i, 76 - i, 80 - i, BLUE)
    c.save("class_wait")
    c = Canvas(96, 96)
    c.rect(26, 12, 70, 86, BLUE)
    c.rect(32, 18, 64, 86, (0, 0, 0, 0))
    c.circle(58, 52, 4, GOLD)
    c.save("class_before")
    c = Canvas(96, 96)
    c.rect(20, 10, 76, 86, WHITE)
    for row in range(5):
        c.rect(28, 22 + row * 12, 68, 26 + row * 12, BLUE)
    c.save("class_notes")
    c = Canvas(96, 96)
    c.rect(24, 10, 30, 88, GREY)
    for y in range(12, 48):
        c.rect(30, y, 30 + int(44 - abs(y - 30) * 0.6), y + 1, GREEN)
    c.save("class_after")
    # Microphone volume: seven steps of a level meter, side by side.
    c = Canvas(24 * 7, 24)
    for step in range(7):
        x0 = step * 24
        c.rect(x0 + 8, 3, x0 + 16, 15, WHITE)
        c.rect(x0 + 11, 15, x0 + 13, 20, WHITE)
        c.rect(x0 + 7, 20, x0 + 17, 22, WHITE)
        level = int(12 * step / 6)
        c.rect(x0 + 9, 15 - level, x0 + 15, 15, GREEN)
    c.save("video_mic_volume")
    # Microphone on: a small microphone with waves.
    c = Canvas(24, 24)
    c.rect(9, 3, 15, 14, GREEN)
    c.circle(12, 12, 10, GREEN, 8.5)
    c.rect(0, 0, 24, 12, (0, 0, 0, 0))
    c.rect(9, 3, 15, 14, GREEN)
    c.rect(11, 17, 13, 21, GREEN)
    c.save("video_mic_wave")


if __name__ == "__main__":
    main()
