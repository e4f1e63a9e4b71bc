#!/usr/bin/env python3
"""Draws the launcher's window icon: a 128 x 128 opaque RGBA PNG of flat
geometry on a dark field, written with IHDR, a single IDAT and IEND only.

Usage: make_window_icon.py OUTPUT.png
"""
import struct
import sys
import zlib

SIZE = 128
# (x0, y0, x1, y1) inclusive, painted in order, each over the previous ones.
AREAS = [
    ((0, 0, 127, 127), (20, 25, 27, 255)),      # background
    ((28, 36, 99, 91), (215, 182, 106, 255)),   # outer rectangle
    ((40, 48, 87, 79), (27, 36, 38, 255)),      # inner panel
    ((46, 58, 81, 65), (127, 183, 165, 255)),   # bar
]


def pixels():
    img = [[None] * SIZE for _ in range(SIZE)]
    for (x0, y0, x1, y1), rgba in AREAS:
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                img[y][x] = rgba
    return img


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode(img):
    # Filter "Up" on every row: the flat artwork repeats row after row, so
    # most filtered rows are all zeros and the file stays a few hundred bytes.
    raw = bytearray()
    previous = bytes(SIZE * 4)
    for row in img:
        current = bytes(c for rgba in row for c in rgba)
        raw.append(2)
        raw.extend((c - p) & 0xFF for c, p in zip(current, previous))
        previous = current
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(encode(pixels()))


if __name__ == "__main__":
    main()
