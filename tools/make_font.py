#!/usr/bin/env python3
"""Builds data/font.png, the one sprite sheet the game draws everything from.

The glyphs come from an 8 x 15 PSF1 console font (by default Debian's public-domain
Lat15-Fixed15 from console-setup-linux). The sheet is 68 x 21 cells of 8 x 15 pixels:

  * columns 0-31, rows 3c to 3c+2: character codes 32-127 in colour c (0-6), code k at column
    (k - 32) % 32 of row 3c + (k - 32) // 32;
  * columns 32-63, the same rows: the same glyphs dimmed, shown for remembered map cells;
  * column 64, row 0: the cell of a never-seen map cell, left transparent so the background shows;
  * column 65, row 0: a solid cell of the background colour, drawn under a glyph that lies over
    another one so that the glyph beneath does not show through;
  * columns 66 and 67, rows 0 to 2: the map's own cells, in view (column 66) and remembered
    (column 67), one row for each kind of tile: open water (a faint dot), rock (a stippled block)
    and seaweed (two wavy fronds).

Glyph pixels are opaque; everything else is fully transparent. The PNG is written with zlib only,
so the tool runs on any Python 3 and always gives the same bytes for the same font.

Usage: tools/make_font.py [--font PATH.psf[.gz]] [--out data/font.png]
The build never runs this; run it by hand after changing a colour and commit the PNG.
"""
import argparse
import gzip
import struct
import zlib

CELL_W, CELL_H = 8, 15
SHEET_COLS, SHEET_ROWS = 68, 21
REMEMBERED_OFFSET = 32
BACKGROUND = (30, 35, 39)  # the window's clear colour

# The seven colour numbers, in the order of the item appearances they are named after.
COLOURS = [
    ("inky", (150, 132, 232)),      # violet ink: dark in name, still legible on the background
    ("azure", (72, 166, 250)),
    ("pearl", (236, 232, 222)),
    ("seaweed", (104, 186, 84)),
    ("barnacled", (176, 160, 128)),
    ("golden", (242, 202, 64)),
    ("coral", (250, 118, 100)),
]
REMEMBERED_STRENGTH = 0.45  # share of the colour kept over the background for remembered cells
# Open water: a dot two pixels square in the middle of the cell, faint in view and fainter when
# remembered, so the cave's shape reads at a glance without drawing the eye.
WATER_DOT = bytes([0, 0, 0, 0, 0, 0, 0, 0x18, 0x18, 0, 0, 0, 0, 0, 0])
WATER_IN_VIEW = (72, 92, 108)
WATER_REMEMBERED = (48, 56, 64)
COVER_COL, WATER_COL, WATER_REMEMBERED_COL = 65, 66, 67
# Rock and seaweed have looks of their own, apart from the seven text colours: every creature,
# item and message is a glyph of the font in one of those colours, so a map cell in the same
# colour (rock was the azure '#' of whitebait and the messages, seaweed the green of the turtle)
# reads like one of them at a glance. Both are drawn as shapes no character has, in colours no
# glyph uses: rock fills its cell with a dense stipple, so the cave walls read as one mass of
# stone behind everything, and seaweed stands as two upright wavy fronds (not the sideways '~').
# Shape alone tells them apart, for a player who cannot tell the colours apart.
ROCK_ROW, SEAWEED_ROW = 1, 2  # the rows of their cells in columns 66 and 67 (their tile types)
ROCK_STIPPLE = bytes([0xEE, 0xBB] * 7 + [0xEE])  # three pixels in four, offset row by row
ROCK_COLOUR = (104, 110, 122)     # slate grey, dimmer and greyer than any text colour
SEAWEED_FRONDS = bytes([0x00, 0x22, 0x44, 0x44, 0x22, 0x11, 0x11, 0x22,
                        0x44, 0x44, 0x22, 0x11, 0x11, 0x22, 0x00])
SEAWEED_COLOUR = (38, 160, 132)   # sea green: bluer than the turtle's leaf green, greener than azure
DEL_FALLBACK = 0x2302       # code 127 has no printable meaning; the "house" glyph stands in


def read_psf1(path):
    """Returns (glyph bitmaps as lists of 15 row bytes, unicode -> glyph index)."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = f.read()
    if data[0:2] != b"\x36\x04":
        raise SystemExit(f"{path}: not a PSF1 font")
    mode, charsize = data[2], data[3]
    if charsize != CELL_H:
        raise SystemExit(f"{path}: glyphs are 8 x {charsize}, need 8 x {CELL_H}")
    count = 512 if mode & 0x01 else 256
    glyphs = [data[4 + i * charsize: 4 + (i + 1) * charsize] for i in range(count)]
    table = {}
    if mode & 0x02:
        pos, index = 4 + count * charsize, 0
        while index < count and pos + 1 < len(data):
            (value,) = struct.unpack_from("<H", data, pos)
            pos += 2
            if value == 0xFFFF:
                index += 1
            elif value != 0xFFFE:
                table.setdefault(value, index)
    else:
        table = {code: code for code in range(count)}
    return glyphs, table


def glyph_for(code, glyphs, table):
    wanted = DEL_FALLBACK if code == 127 else code
    index = table.get(wanted)
    if index is None:
        return bytes(CELL_H)  # drawn as empty rather than as a wrong glyph
    return glyphs[index]


def dimmed(rgb):
    return tuple(round(b + (c - b) * REMEMBERED_STRENGTH) for c, b in zip(rgb, BACKGROUND))


def build_sheet(glyphs, table):
    width, height = SHEET_COLS * CELL_W, SHEET_ROWS * CELL_H
    pixels = bytearray(width * height * 4)  # RGBA, all transparent

    def stamp(col, row, bitmap, rgb):
        for y in range(CELL_H):
            bits = bitmap[y]
            for x in range(CELL_W):
                if bits & (0x80 >> x):
                    at = ((row * CELL_H + y) * width + col * CELL_W + x) * 4
                    pixels[at:at + 4] = bytes((*rgb, 255))

    for colour, (_, rgb) in enumerate(COLOURS):
        for code in range(32, 128):
            col, row = (code - 32) % 32, 3 * colour + (code - 32) // 32
            bitmap = glyph_for(code, glyphs, table)
            stamp(col, row, bitmap, rgb)
            stamp(col + REMEMBERED_OFFSET, row, bitmap, dimmed(rgb))
    stamp(COVER_COL, 0, bytes([0xFF] * CELL_H), BACKGROUND)
    stamp(WATER_COL, 0, WATER_DOT, WATER_IN_VIEW)
    stamp(WATER_REMEMBERED_COL, 0, WATER_DOT, WATER_REMEMBERED)
    for row, bitmap, rgb in ((ROCK_ROW, ROCK_STIPPLE, ROCK_COLOUR), (SEAWEED_ROW, SEAWEED_FRONDS, SEAWEED_COLOUR)):
        stamp(WATER_COL, row, bitmap, rgb)
        stamp(WATER_REMEMBERED_COL, row, bitmap, dimmed(rgb))
    return width, height, bytes(pixels)


def write_png(path, width, height, rgba):
    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))

    stride = width * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--font", default="/usr/share/consolefonts/Lat15-Fixed15.psf.gz")
    parser.add_argument("--out", default="data/font.png")
    args = parser.parse_args()
    glyphs, table = read_psf1(args.font)
    missing = [chr(c) for c in range(32, 127) if c not in table]
    if missing:
        raise SystemExit(f"{args.font}: no glyph for {''.join(missing)!r}")
    write_png(args.out, *build_sheet(glyphs, table))
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
