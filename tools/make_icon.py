#!/usr/bin/env python3
"""Builds data/murkshoal.png, the 64 x 64 desktop icon, from the font sheet: the diver's '@' in
coral, drawn four times its size on the window's background colour.

Usage: tools/make_icon.py [--font data/font.png] [--out data/murkshoal.png]
The build never runs this; run it by hand after changing the font sheet and commit the PNG.
"""
import argparse
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from pngread import read_png  # noqa: E402

SIZE = 64
SCALE = 4
CELL_W, CELL_H = 8, 15
BACKGROUND = (30, 35, 39)
CORAL = 6  # colour number of the diver


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--font", default="data/font.png")
    parser.add_argument("--out", default="data/murkshoal.png")
    args = parser.parse_args()
    _, _, rows = read_png(args.font)
    code = ord("@")
    col, row = (code - 32) % 32, 3 * CORAL + (code - 32) // 32
    left, top = (SIZE - CELL_W * SCALE) // 2, (SIZE - CELL_H * SCALE) // 2
    pixels = bytearray()
    for y in range(SIZE):
        pixels.append(0)  # filter: none
        for x in range(SIZE):
            gx, gy = (x - left) // SCALE, (y - top) // SCALE
            rgb = BACKGROUND
            if 0 <= gx < CELL_W and 0 <= gy < CELL_H and x >= left and y >= top:
                px = rows[row * CELL_H + gy][(col * CELL_W + gx) * 4:(col * CELL_W + gx) * 4 + 4]
                if px[3] == 255:
                    rgb = tuple(px[:3])
            pixels.extend((*rgb, 255))

    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))

    with open(args.out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(pixels), 9)))
        f.write(chunk(b"IEND", b""))
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
