#!/usr/bin/python3
"""Makes the program's icon font from Font Awesome: make_icon_font.py <in.ttf> <out.ttf>

The program's texts put icons at the code points U+E900 ("Install proton" link) and U+E901
(the rating invitation's arrow). Font Awesome has its glyphs at U+F000 and up, so this
copies the font and maps those two code points to Font Awesome glyphs as well; every other
mapping stays. The copy gets a family name of its own: under Font Awesome's name the
font lookup could take the system's copy, which lacks the two code points, and a changed
font does not carry the original's name. Only the character map and the name tables
change (the Unicode format 4 subtables are written anew, the other subtables copied), and
the checksums are recomputed.
"""

import struct
import sys

# Added code point -> the Font Awesome code point whose glyph it shows.
EXTRA = {
    0xE900: 0xF138,   # chevron-circle-right
    0xE901: 0xF105,   # angle-right
}

FAMILY = "Kavlin Wine Icons"
# name id -> text: family, unique id, full name, PostScript name
NAMES = {1: FAMILY, 3: "KavlinWineIcons", 4: FAMILY, 6: "KavlinWineIcons"}


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def read_format4(table, at):
    seg_count = struct.unpack_from(">H", table, at + 6)[0] // 2
    ends = struct.unpack_from(">%dH" % seg_count, table, at + 14)
    starts_at = at + 16 + 2 * seg_count
    starts = struct.unpack_from(">%dH" % seg_count, table, starts_at)
    deltas = struct.unpack_from(">%dh" % seg_count, table, starts_at + 2 * seg_count)
    ranges_at = starts_at + 4 * seg_count
    ranges = struct.unpack_from(">%dH" % seg_count, table, ranges_at)
    mapping = {}
    for i in range(seg_count):
        for code in range(starts[i], ends[i] + 1):
            if code == 0xFFFF:
                continue
            if ranges[i] == 0:
                glyph = (code + deltas[i]) & 0xFFFF
            else:
                glyph_at = ranges_at + 2 * i + ranges[i] + 2 * (code - starts[i])
                glyph = struct.unpack_from(">H", table, glyph_at)[0]
                if glyph:
                    glyph = (glyph + deltas[i]) & 0xFFFF
            if glyph:
                mapping[code] = glyph
    return mapping


def write_format4(mapping):
    """One segment per run of consecutive code points with consecutive glyphs."""
    segments = []
    for code in sorted(mapping):
        glyph = mapping[code]
        if segments and segments[-1][1] == code - 1 and (segments[-1][2] + code) & 0xFFFF == glyph:
            segments[-1][1] = code
        else:
            segments.append([code, code, (glyph - code) & 0xFFFF])
    segments.append([0xFFFF, 0xFFFF, 1])
    count = len(segments)
    search = 1 << (count.bit_length() - 1)
    body = struct.pack(">HHHH", 2 * count, 2 * search, search.bit_length() - 1, 2 * count - 2 * search)
    body += struct.pack(">%dH" % count, *(s[1] for s in segments)) + b"\0\0"
    body += struct.pack(">%dH" % count, *(s[0] for s in segments))
    body += struct.pack(">%dH" % count, *(s[2] for s in segments))
    body += b"\0\0" * count
    return struct.pack(">HHH", 4, 6 + len(body), 0) + body


def new_cmap(table):
    _version, count = struct.unpack_from(">HH", table, 0)
    records = [struct.unpack_from(">HHI", table, 4 + 8 * i) for i in range(count)]
    mapping = {}
    for _platform, _encoding, at in records:
        if struct.unpack_from(">H", table, at)[0] == 4:
            mapping.update(read_format4(table, at))
    for code, source in EXTRA.items():
        if source not in mapping:
            raise SystemExit("make_icon_font.py: the font has no glyph at U+%04X" % source)
        mapping[code] = mapping[source]
    unicode_table = write_format4(mapping)
    blobs = []          # each subtable once; records may share one
    placed = []
    for platform, encoding, at in records:
        fmt = struct.unpack_from(">H", table, at)[0]
        if fmt == 4:
            data = unicode_table
        else:
            length = struct.unpack_from(">H", table, at + 2)[0] if fmt < 8 else struct.unpack_from(">I", table, at + 4)[0]
            data = table[at:at + length]
        if data not in blobs:
            blobs.append(data)
        placed.append((platform, encoding, blobs.index(data)))
    offsets = [4 + 8 * count]
    for data in blobs:
        offsets.append(offsets[-1] + len(data))
    out = struct.pack(">HH", 0, count)
    out += b"".join(struct.pack(">HHI", platform, encoding, offsets[index]) for platform, encoding, index in placed)
    return out + b"".join(blobs)


def new_name(table):
    """The name table with the family names of NAMES; format 0 tables only."""
    fmt, count, storage = struct.unpack_from(">HHH", table, 0)
    if fmt != 0:
        raise SystemExit("make_icon_font.py: name table of format %d" % fmt)
    records = b""
    strings = b""
    for i in range(count):
        platform, encoding, language, name_id, length, offset = struct.unpack_from(">6H", table, 6 + 12 * i)
        text = table[storage + offset:storage + offset + length]
        if name_id in NAMES:
            text = NAMES[name_id].encode("latin-1" if platform == 1 else "utf-16-be")
        records += struct.pack(">6H", platform, encoding, language, name_id, len(text), len(strings))
        strings += text
    return struct.pack(">HHH", 0, count, 6 + 12 * count) + records + strings


def main(source, target):
    font = open(source, "rb").read()
    version, count = struct.unpack_from(">IH", font, 0)
    tables = {}
    for i in range(count):
        tag, _sum, at, length = struct.unpack_from(">4sIII", font, 12 + 16 * i)
        tables[tag] = font[at:at + length]
    tables[b"cmap"] = new_cmap(tables[b"cmap"])
    tables[b"name"] = new_name(tables[b"name"])
    head = bytearray(tables[b"head"])
    head[8:12] = b"\0\0\0\0"
    tables[b"head"] = bytes(head)

    search = 1 << (count.bit_length() - 1)
    directory = struct.pack(">IHHHH", version, count, 16 * search, search.bit_length() - 1, 16 * count - 16 * search)
    body = b""
    offset = 12 + 16 * count
    for tag in sorted(tables):
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    out = bytearray(directory + body)
    head_at = struct.unpack_from(">I", directory, 12 + 16 * sorted(tables).index(b"head") + 8)[0]
    struct.pack_into(">I", out, head_at + 8, (0xB1B0AFBA - checksum(bytes(out))) & 0xFFFFFFFF)
    with open(target, "wb") as handle:
        handle.write(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
