#!/usr/bin/env python3
"""Writes an .ico file holding one PNG image: the 6-byte icon directory, one
16-byte entry, then the PNG bytes unchanged (Windows Vista and later read
PNG-compressed icon images)."""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def ico_from_png(png: bytes) -> bytes:
    if not png.startswith(PNG_SIGNATURE) or png[12:16] != b"IHDR":
        raise ValueError("not a PNG file")
    width, height = struct.unpack(">II", png[16:24])
    if not (1 <= width <= 256 and 1 <= height <= 256):
        raise ValueError(f"icon images are at most 256 x 256 pixels, not {width} x {height}")
    # Sizes of 256 are written as 0; 32 bits per pixel, one colour plane.
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + png


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: png_to_ico.py INPUT.png OUTPUT.ico", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        png = f.read()
    try:
        ico = ico_from_png(png)
    except ValueError as e:
        print(f"png_to_ico.py: {sys.argv[1]}: {e}", file=sys.stderr)
        return 1
    with open(sys.argv[2], "wb") as f:
        f.write(ico)
    return 0


if __name__ == "__main__":
    sys.exit(main())
