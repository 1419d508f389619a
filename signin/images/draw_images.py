#!/usr/bin/env python3
"""Draws the pictures of the windows' resource bundle and writes them as PNG files beside this script.

Run it again after changing a drawing; the PNG files are kept in the repository, so the build needs no Python.
Only the standard library is used: shapes are rasterised with 4 x 4 supersampling (palette pictures without,
to keep their colours few), letters come from a small 5 x 7 bitmap font.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BLUE = (1, 152, 225)
DARK = (70, 70, 70)
WHITE = (255, 255, 255)

FONT = {
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'X': ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    '0': ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    '2': ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    '3': ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    '4': ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    '5': ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    '6': ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    '7': ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    '8': ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    '9': ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    '#': ["01010", "01010", "11111", "01010", "11111", "01010", "01010"],
    '-': ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    '?': ["01110", "10001", "00001", "00010", "00100", "00000", "00100"],
    ' ': ["00000"] * 7,
}


class Canvas:
    """RGBA pixels as floats 0..255, painted over with coverage-weighted colours."""

    def __init__(self, width, height, background=(0, 0, 0, 0), samples=4):
        self.width, self.height, self.samples = width, height, samples
        self.pixels = [list(background) for _ in range(width * height)]

    def fill(self, inside, colour, alpha=255):
        n = self.samples
        for y in range(self.height):
            for x in range(self.width):
                hits = sum(inside(x + (i + 0.5) / n, y + (j + 0.5) / n) for i in range(n) for j in range(n))
                if hits:
                    self._blend(x, y, colour, alpha * hits / (n * n))

    def _blend(self, x, y, colour, alpha):
        p = self.pixels[y * self.width + x]
        a = alpha / 255.0
        out_a = a + p[3] / 255.0 * (1 - a)
        for c in range(3):
            under = p[c] * p[3] / 255.0 * (1 - a)
            p[c] = (colour[c] * a + under) / out_a if out_a else 0
        p[3] = out_a * 255

    def text(self, x0, y0, text, colour, scale=1):
        for k, ch in enumerate(text):
            glyph = FONT[ch]
            gx = x0 + k * 6 * scale

            def inside(x, y, gx=gx, glyph=glyph):
                col, row = int((x - gx) // scale), int((y - y0) // scale)
                return 0 <= row < 7 and 0 <= col < 5 and x >= gx and y >= y0 and glyph[row][col] == '1'
            self.fill(inside, colour)

    def rgba(self):
        return [tuple(max(0, min(255, round(v))) for v in p) for p in self.pixels]


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, outer, inner):
    return lambda x, y: inner * inner < (x - cx) ** 2 + (y - cy) ** 2 <= outer * outer


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def outline(x0, y0, x1, y1, w=1):
    return lambda x, y: rect(x0, y0, x1, y1)(x, y) and not rect(x0 + w, y0 + w, x1 - w, y1 - w)(x, y)


def key(canvas, x, y, length, size, colour):
    """A key lying to the right: a ring as its bow, a shaft and two teeth. size is the bow's diameter."""
    r = size / 2
    canvas.fill(ring(x + r, y + r, r, r * 0.45), colour)
    shaft = max(2, size / 6)
    canvas.fill(rect(x + size - 1, y + r - shaft / 2, x + length, y + r + shaft / 2), colour)
    tooth = max(2, size / 7)
    canvas.fill(rect(x + length - 3 * tooth, y + r, x + length - 2 * tooth, y + size * 0.9), colour)
    canvas.fill(rect(x + length - tooth, y + r, x + length, y + size * 0.75), colour)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(name, width, height, colour_type, rows, palette=None):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    if palette is not None:
        png += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


def grey_of(p):
    return round(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2])


def save(name, canvas, kind):
    w, pixels = canvas.width, canvas.rgba()
    rows = [pixels[y * w:(y + 1) * w] for y in range(canvas.height)]
    if kind == "rgba":
        write_png(name, w, canvas.height, 6, [[v for p in row for v in p] for row in rows])
    elif kind == "rgb":
        write_png(name, w, canvas.height, 2, [[v for p in row for v in p[:3]] for row in rows])
    elif kind == "grey":
        write_png(name, w, canvas.height, 0, [[grey_of(p) for p in row] for row in rows])
    elif kind == "grey+alpha":
        write_png(name, w, canvas.height, 4, [[v for p in row for v in (grey_of(p), p[3])] for row in rows])
    elif kind == "palette":
        colours = sorted({p[:3] for p in pixels})
        assert len(colours) <= 256, name
        index = {c: i for i, c in enumerate(colours)}
        write_png(name, w, canvas.height, 3, [[index[p[:3]] for p in row] for row in rows], colours)


def icon():
    c = Canvas(256, 256)
    c.fill(rounded(8, 8, 248, 248, 48), BLUE)
    key(c, 44, 84, 168, 88, WHITE)
    save("kelvo_icon.png", c, "rgba")


def logo():
    c = Canvas(69, 19, samples=1)
    c.text(2, 0, "KELVO", DARK, scale=2)
    save("kelvo_logo.png", c, "grey+alpha")


def key_sign():
    c = Canvas(56, 14)
    key(c, 1, 1, 54, 12, DARK)
    save("key.png", c, "grey+alpha")


def card(width, height):
    c = Canvas(width, height, background=WHITE + (255,), samples=1)
    c.fill(outline(0, 0, width, height), (150, 150, 150))
    return c


def help_key_card():
    c = card(140, 65)
    c.fill(rect(1, 1, 139, 14), (205, 232, 247))
    c.text(20, 4, "#", DARK)
    key(c, 76, 3, 26, 9, DARK)
    rows = [("0416", "518203"), ("0417", "382915"), ("0418", "105733"), ("0419", "664021")]
    for i, (number, code) in enumerate(rows):
        y = 18 + i * 11
        if number == "0417":
            c.fill(rect(2, y - 2, 138, y + 9), (255, 236, 150))
        c.text(11, y, number, DARK)
        c.text(66, y, code, DARK)
    c.fill(rect(52, 14, 53, 64), (150, 150, 150))
    save("helpnogle.png", c, "palette")


def help_card_number():
    c = card(140, 69)
    c.text(34, 6, "X470-395-162", DARK)
    c.fill(outline(30, 2, 110, 17, 2), (220, 40, 40))
    c.fill(rect(1, 20, 139, 21), (150, 150, 150))
    for i in range(4):
        y = 26 + i * 10
        c.fill(rect(10, y, 40, y + 5), (205, 205, 205))
        c.fill(rect(60, y, 120, y + 5), (205, 205, 205))
    save("helpnoglekortnummer.png", c, "palette")


def key_box_header():
    c = Canvas(130, 22, background=(235, 235, 235, 255))
    c.fill(rect(0, 0, 50, 22), (215, 215, 215))
    c.text(22, 8, "#", DARK)
    c.fill(rect(70, 0, 120, 22), (215, 215, 215))
    key(c, 80, 6, 30, 10, DARK)
    save("noglebg.png", c, "grey")


def question():
    c = Canvas(20, 19, background=WHITE + (255,))
    c.fill(circle(10, 9.5, 9), BLUE)
    c.text(8, 6, "?", WHITE)
    save("question.png", c, "rgb")


def background():
    c = Canvas(512, 512, samples=1)
    for y in range(512):
        v = 255 - 25 * y / 511
        for x in range(512):
            c.pixels[y * 512 + x] = [v, v, v, 255]
    save("background.png", c, "grey")


if __name__ == "__main__":
    for draw in (icon, logo, key_sign, help_key_card, help_card_number, key_box_header, question, background):
        draw()
