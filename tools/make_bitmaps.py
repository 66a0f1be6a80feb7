#!/usr/bin/env python3
"""Draws the gauge's bitmaps, the same for both modules.

100 on_off.bmp      ON in white capitals along the top edge, OFF along the bottom edge
200 lever_down.bmp  a toggle switch from the front: dark round base, grey rim, bright knob below
203 lever_up.bmp    the same switch with the knob above the base
202, 205 dead_link.bmp  switched on but the link is dead: the lever up, its rim red, and a red
                    cross over the base where OFF would show, read at a glance from the seat

Each is 22 x 38 pixels, 8 bits per pixel with a 256-colour palette, uncompressed (BI_RGB), rows
stored bottom-up, on a black background. With --png FOLDER it also writes each one at 4x zoom as
a PNG, to look at.

Usage: tools/make_bitmaps.py [--out resources/common] [--png docs]
"""
import argparse
import os
import struct
import zlib

WIDTH = 22
HEIGHT = 38

# Palette entries in use; the rest of the 256 stay black.
BLACK, WHITE, BASE, RIM, KNOB, KNOB_EDGE, SHAFT, BASE_SHADE, ALARM = range(9)
COLOURS = {
    BLACK: (0, 0, 0),
    WHITE: (255, 255, 255),
    BASE: (40, 40, 44),
    RIM: (150, 150, 155),
    KNOB: (240, 240, 235),
    KNOB_EDGE: (190, 190, 185),
    SHAFT: (205, 205, 200),
    BASE_SHADE: (25, 25, 28),
}
# The dead-link image alone uses the red; the older bitmaps keep their palette byte for byte.
ALARM_COLOURS = dict(COLOURS)
ALARM_COLOURS[ALARM] = (235, 30, 30)

# 5 x 7 capitals, one string per row, '#' lit.
FONT = {
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "N": ["#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
}


def blank():
    return [[BLACK] * WIDTH for _ in range(HEIGHT)]


def draw_word(pixels, word, top):
    width = len(word) * 5 + (len(word) - 1)
    left = (WIDTH - width) // 2
    for i, letter in enumerate(word):
        for y, row in enumerate(FONT[letter]):
            for x, c in enumerate(row):
                if c == "#":
                    pixels[top + y][left + i * 6 + x] = WHITE


def disc(pixels, cx, cy, radius, colour, edge=None):
    for y in range(HEIGHT):
        for x in range(WIDTH):
            d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
            if d <= radius:
                pixels[y][x] = colour
                if edge is not None and d > radius - 1.2:
                    pixels[y][x] = edge


def switch(knob_below):
    pixels = blank()
    cx, cy = WIDTH / 2, HEIGHT / 2
    disc(pixels, cx, cy, 8.5, RIM)          # the grey rim
    disc(pixels, cx, cy, 6.8, BASE)         # the dark base
    disc(pixels, cx - 0.8, cy - 0.8, 3.0, BASE_SHADE)  # the lever's hole in the base
    direction = 1 if knob_below else -1
    knob_y = cy + direction * 12.5
    # The lever from the base's centre to the knob.
    for y in range(HEIGHT):
        if min(cy, knob_y) <= y + 0.5 <= max(cy, knob_y):
            for x in range(int(cx) - 1, int(cx) + 1):
                pixels[y][x] = SHAFT
    disc(pixels, cx, knob_y, 4.6, KNOB, KNOB_EDGE)  # the bright knob
    return pixels


def dead_link():
    """The lever up (on), its rim in red and a red cross below the base: on, but dead."""
    pixels = switch(False)
    for row in pixels:
        for x, c in enumerate(row):
            if c == RIM:
                row[x] = ALARM
    # A cross of 2-pixel strokes, 8 x 8, in the space below the base that the lever leaves free.
    left, top, size = WIDTH // 2 - 4, HEIGHT - 9, 8
    for i in range(size):
        for dx in (0, 1):
            pixels[top + i][min(left + i + dx, WIDTH - 1)] = ALARM
            pixels[top + i][max(left + size - 1 - i - dx, 0)] = ALARM
    return pixels


def bmp_bytes(pixels, colours):
    stride = (WIDTH + 3) // 4 * 4
    palette = b"".join(
        struct.pack("<BBBB", b, g, r, 0)
        for r, g, b in (colours.get(i, (0, 0, 0)) for i in range(256))
    )
    rows = b""
    for row in reversed(pixels):  # bottom-up
        rows += bytes(row) + b"\0" * (stride - WIDTH)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    return header + info + palette + rows


def png_bytes(pixels, colours, zoom):
    raw = b""
    for row in pixels:
        line = b"".join(bytes(colours[c]) * zoom for c in row)
        raw += (b"\0" + line) * zoom

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", WIDTH * zoom, HEIGHT * zoom, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default="resources/common")
    parser.add_argument("--png", default=None)
    args = parser.parse_args()

    on_off = blank()
    draw_word(on_off, "ON", 1)
    draw_word(on_off, "OFF", HEIGHT - 8)
    images = {
        "on_off": (on_off, COLOURS),
        "lever_down": (switch(True), COLOURS),
        "lever_up": (switch(False), COLOURS),
        "dead_link": (dead_link(), ALARM_COLOURS),
    }

    os.makedirs(args.out, exist_ok=True)
    for name, (pixels, colours) in images.items():
        with open(os.path.join(args.out, name + ".bmp"), "wb") as f:
            f.write(bmp_bytes(pixels, colours))
        if args.png:
            os.makedirs(args.png, exist_ok=True)
            with open(os.path.join(args.png, "bitmap_" + name + ".png"), "wb") as f:
                f.write(png_bytes(pixels, colours, 4))


if __name__ == "__main__":
    main()
