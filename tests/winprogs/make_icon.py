#!/usr/bin/python3
"""Writes the icon file of window.exe: make_icon.py <out.ico>
(or, with --large first, the icon of versioned.exe: a 48x48 32-bit bitmap, top green and
bottom magenta, and a 128x128 PNG, top orange and bottom blue).

Three images, each with its top half one colour and its bottom half another, and a
transparent top-right pixel, so that a reader's row order and transparency show:
  16x16  PNG                    top magenta, bottom cyan
  32x32  4-bit palette bitmap   top red, bottom green; transparent through the AND mask
  48x48  32-bit bitmap          top blue, bottom yellow; transparent through its alpha
"""

import struct
import sys
import zlib


def halves(size, top, bottom):
    """Rows of (r, g, b, a) pixels, top row first."""
    rows = []
    for y in range(size):
        colour = top if y < size // 2 else bottom
        rows.append([colour] * (size - 1) + [(0, 0, 0, 0) if y == 0 else colour])
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def and_mask(rows):
    stride = ((len(rows) + 31) // 32) * 4
    out = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out


def bitmap_header(size, bit_count, palette_size):
    return struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bit_count, 0, 0, 0, 0, palette_size, 0)


def bitmap4(rows):
    palette = sorted({pixel[:3] for row in rows for pixel in row})
    stride = ((len(rows) * 4 + 31) // 32) * 4
    pixels = b""
    for row in reversed(rows):
        line = bytearray(stride)
        for x, pixel in enumerate(row):
            line[x // 2] |= palette.index(pixel[:3]) << (4 if x % 2 == 0 else 0)
        pixels += bytes(line)
    entries = b"".join(bytes((b, g, r, 0)) for r, g, b in palette) + b"\0" * 4 * (16 - len(palette))
    return bitmap_header(len(rows), 4, 16) + entries + pixels + and_mask(rows)


def bitmap32(rows):
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    return bitmap_header(len(rows), 32, 0) + pixels + b"\0" * len(and_mask(rows))


def main(out, large=False):
    if large:
        images = [
            (48, 32, bitmap32(halves(48, (0, 255, 0, 255), (255, 0, 255, 255)))),
            (128, 32, png(halves(128, (255, 128, 0, 255), (0, 0, 255, 255)))),
        ]
    else:
        images = [
            (16, 32, png(halves(16, (255, 0, 255, 255), (0, 255, 255, 255)))),
            (32, 4, bitmap4(halves(32, (255, 0, 0, 255), (0, 255, 0, 255)))),
            (48, 32, bitmap32(halves(48, (0, 0, 255, 255), (255, 255, 0, 255)))),
        ]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bit_count, data in images:
        directory += struct.pack("<BBBBHHII", size, size, 0, 0, 1, bit_count, len(data), offset)
        offset += len(data)
    with open(out, "wb") as handle:
        handle.write(directory + b"".join(data for _s, _b, data in images))


if __name__ == "__main__":
    if sys.argv[1] == "--large":
        main(sys.argv[2], large=True)
    else:
        main(sys.argv[1])
