#!/usr/bin/python3
"""Writes the icon of a Windows executable as PNG.

    icon_extractor.py --no-convert <exe> <name> <folder>
        writes the largest image of the program's icon to <folder>/<name>
    icon_extractor.py <exe> <name> <folder>
        writes every image of the program's icon to <folder>/<width>x<height>/<name>.png

The program's icon is its first icon group resource (RT_GROUP_ICON), the one a file
manager shows; its images are RT_ICON resources. An image stored as PNG is copied as it
is once its header shows it within the size an icon can have (others are left out); an
image stored as a device-independent bitmap (1, 4, 8, 24 or 32 bits a pixel, with
its transparency mask) is turned into an RGBA PNG.

<name> is a plain file name: the output never leaves <folder>. Each output file is written
to a temporary file beside it and renamed, so a reader never sees half an image.

The executable is untrusted: reads are bounded, image sizes and the number of resources
are capped, and the whole run is stopped after a few seconds. A path that names no
regular file (a pipe, a device) is not read. A file without an icon, a
damaged file or no PE file at all gives a one-line reason on standard error and exit
code 1, never a traceback; wrong arguments give exit code 2.
"""

import os
import signal
import struct
import sys
import zlib

# The PE reader is shared with the version script in the tools folder.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), os.pardir, "tools"))
from pe_version_info import PeError, PeFile, directory_entries, open_program, preferred_language  # noqa: E402
import safefiles  # noqa: E402

RT_ICON = 3
RT_GROUP_ICON = 14
MAX_GROUP_SIZE = 6 + 14 * 256        # a group lists a handful of images
MAX_IMAGE_DATA = 1 << 20             # a 256x256 32-bit bitmap is 264 KiB, PNGs are smaller
MAX_TOTAL_IMAGE_DATA = 4 << 20       # all images of the icon together
MAX_DIMENSION = 256                  # icons are at most 256x256
MAX_TOTAL_PIXELS = 4 * 256 * 256     # bitmap pixels turned into PNG in one run
TIME_LIMIT_SECONDS = 20              # the caller waits 30 s
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def resource_location(pe, entry):
    """(data address, size) of a resource whose name entry (of the second level) is given."""
    _ident, is_dir, target = entry
    if is_dir:
        languages = directory_entries(pe, target)
        if not languages:
            raise PeError("resource without a language entry")
        _ident, is_dir, target = preferred_language(languages)
        if is_dir:
            raise PeError("resource nested too deep")
    return struct.unpack_from("<II", pe.read_rva(pe.resource_rva + target, 16), 0)


def resource_data(pe, entry):
    """The bytes of a resource whose name entry (of the second level) is given."""
    data_rva, size = resource_location(pe, entry)
    if size == 0 or size > MAX_IMAGE_DATA:
        raise PeError("resource of %d bytes" % size)
    return pe.read_rva(data_rva, size)


def type_directory(pe, type_id):
    if not pe.resource_rva:
        return []
    for ident, is_dir, target in directory_entries(pe, 0):
        if ident == type_id and is_dir:
            return directory_entries(pe, target)
    return []


def group_images(group):
    """(width, height, bit count, icon id) of each image a group lists."""
    if len(group) < 6:
        raise PeError("icon group is truncated")
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    if reserved != 0 or kind != 1:
        raise PeError("icon group has a wrong header")
    images = []
    for i in range(count):
        at = 6 + 14 * i
        if at + 14 > len(group):
            break
        width, height, _colours, _reserved, _planes, bit_count, _size, icon_id = struct.unpack_from("<BBBBHHIH", group, at)
        images.append((width or 256, height or 256, bit_count, icon_id))
    return images


def icon_images(pe):
    """[(width, height, image bytes)] of the program's icon, largest first.

    Each image is read once however often the group names it, and an image that would
    take the images read together past MAX_TOTAL_IMAGE_DATA is left out."""
    groups = type_directory(pe, RT_GROUP_ICON)
    if not groups:
        raise PeError("the file has no icon")
    group = resource_data(pe, groups[0])
    if len(group) > MAX_GROUP_SIZE:
        raise PeError("icon group of %d bytes" % len(group))
    icons = {entry[0]: entry for entry in type_directory(pe, RT_ICON) if entry[0] is not None}
    images = []
    taken = set()
    total = 0
    refused = None
    for width, height, bit_count, icon_id in sorted(group_images(group), key=lambda i: (i[0] * i[1], i[2]), reverse=True):
        if icon_id not in icons or icon_id in taken:
            continue
        taken.add(icon_id)
        if images and total + resource_location(pe, icons[icon_id])[1] > MAX_TOTAL_IMAGE_DATA:
            continue
        data = resource_data(pe, icons[icon_id])
        if data.startswith(PNG_SIGNATURE):
            # A PNG says its own size, whatever the group entry says: one past the size
            # an icon can have is left out, and a smaller image of the group taken.
            size = png_size(data)
            if size is None or not (0 < size[0] <= MAX_DIMENSION and 0 < size[1] <= MAX_DIMENSION):
                refused = "icon PNG of %s pixels" % ("%dx%d" % size if size else "unknown")
                continue
        total += len(data)
        images.append((width, height, data))
    if not images:
        raise PeError(refused or "the icon group names no icon image")
    return images


def png_size(data):
    """(width, height) the header of a PNG announces, or None when it has no header."""
    if len(data) < 24 or not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        return None
    return struct.unpack_from(">II", data, 16)


def png_chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


def encode_png(width, height, rows):
    """An 8-bit RGBA PNG of rows of width * 4 bytes each, top row first."""
    raw = b"".join(b"\0" + row for row in rows)
    return (PNG_SIGNATURE
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(raw, 9))
            + png_chunk(b"IEND", b""))


# The palette indices of one byte of a 1- or 4-bit row, leftmost pixel first.
PIXEL_INDICES = {bits: [[(byte >> (8 - bits * (k + 1))) & ((1 << bits) - 1) for k in range(8 // bits)] for byte in range(256)]
                 for bits in (1, 4)}
# The alpha of the eight pixels of one mask byte: a set bit is transparent.
MASK_ALPHA = [bytes(0 if (byte >> (7 - k)) & 1 else 255 for k in range(8)) for byte in range(256)]


def dib_to_png(data):
    """The RGBA PNG of an icon image stored as a bitmap: header, palette, colours, AND mask."""
    if len(data) < 40:
        raise PeError("icon bitmap is truncated")
    header_size, width, double_height, _planes, bit_count, compression = struct.unpack_from("<IiiHHI", data, 0)
    colours_used = struct.unpack_from("<I", data, 32)[0]
    height = double_height // 2
    if header_size < 40 or header_size > len(data):
        raise PeError("icon bitmap has a wrong header")
    if not (0 < width <= MAX_DIMENSION and 0 < height <= MAX_DIMENSION):
        raise PeError("icon bitmap of %dx%d pixels" % (width, height))
    if bit_count not in (1, 4, 8, 24, 32) or compression not in (0, 3):
        raise PeError("icon bitmap of %d bits a pixel, compression %d" % (bit_count, compression))
    at = header_size
    if compression == 3 and header_size == 40:
        at += 12    # the three colour masks; icons use the standard BGRA layout
    palette = []
    if bit_count <= 8:
        palette_size = colours_used if 0 < colours_used <= (1 << bit_count) else 1 << bit_count
        if at + 4 * palette_size > len(data):
            raise PeError("icon palette is truncated")
        palette = [data[at + 4 * i:at + 4 * i + 3] for i in range(palette_size)]
        at += 4 * palette_size
    stride = ((width * bit_count + 31) // 32) * 4
    mask_stride = ((width + 31) // 32) * 4
    colours_end = at + stride * height
    if colours_end > len(data):
        raise PeError("icon bitmap is truncated")
    mask = data[colours_end:colours_end + mask_stride * height]
    has_mask = len(mask) == mask_stride * height
    # 32-bit images carry their own alpha; old ones leave it at zero and rely on the mask.
    # Rows are converted with slices and tables, not pixel by pixel, so that the largest
    # icon takes a few milliseconds.
    own_alpha = bit_count == 32 and bool(data[at + 3:colours_end:4].strip(b"\0"))
    colours = [bytes((entry[2], entry[1], entry[0], 255)) for entry in palette]
    black = b"\0\0\0\xff"
    rows = []
    for y in range(height - 1, -1, -1):    # bitmaps are stored bottom-up
        row = data[at + stride * y:at + stride * (y + 1)]
        if bit_count == 32:
            out = bytearray(width * 4)
            out[0::4], out[1::4], out[2::4], out[3::4] = row[2::4], row[1::4], row[0::4], row[3::4]
        elif bit_count == 24:
            out = bytearray(b"\xff" * (width * 4))
            out[0::4], out[1::4], out[2::4] = row[2:width * 3:3], row[1:width * 3:3], row[0:width * 3:3]
        else:
            indices = row[:width] if bit_count == 8 else [index for byte in row for index in PIXEL_INDICES[bit_count][byte]][:width]
            out = bytearray(b"".join(colours[index] if index < len(colours) else black for index in indices))
        if not own_alpha:
            if has_mask:
                out[3::4] = b"".join(MASK_ALPHA[byte] for byte in mask[mask_stride * y:mask_stride * (y + 1)])[:width]
            else:
                out[3::4] = b"\xff" * width
        rows.append(bytes(out))
    return encode_png(width, height, rows)


def dib_pixels(data):
    """The pixels a bitmap image claims (0 for a PNG or a header too short to tell)."""
    if data.startswith(PNG_SIGNATURE) or len(data) < 12:
        return 0
    width, double_height = struct.unpack_from("<ii", data, 4)
    return max(width, 0) * max(double_height // 2, 0)


def as_png(data):
    return data if data.startswith(PNG_SIGNATURE) else dib_to_png(data)


def plain_name(name):
    return bool(name) and "/" not in name and "\0" not in name and name not in (".", "..")


def on_alarm(_signum, _frame):
    sys.stderr.write("icon_extractor.py: stopped after %d seconds\n" % TIME_LIMIT_SECONDS)
    os._exit(1)


def main(argv):
    args = argv[1:]
    no_convert = bool(args) and args[0] == "--no-convert"
    if no_convert:
        args = args[1:]
    if len(args) != 3 or not plain_name(args[1]):
        sys.stderr.write("usage: icon_extractor.py [--no-convert] <exe> <name> <folder>\n")
        return 2
    exe, name, folder = args
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(TIME_LIMIT_SECONDS)
    try:
        if no_convert:
            # No stale icon of an earlier file of the same name (a link there is removed
            # as a link).
            top = safefiles.open_folder(folder, follow=True)
            try:
                os.unlink(name, dir_fd=top)
            except FileNotFoundError:
                pass
            finally:
                os.close(top)
        with open_program(exe) as handle:
            images = icon_images(PeFile(handle))
        # Written beside the target and renamed over it: never through a link planted
        # in the folder, and never half a picture.
        if no_convert:
            _width, _height, data = images[0]
            safefiles.write_file(folder, name, as_png(data))
        else:
            written = set()
            pixels_left = MAX_TOTAL_PIXELS
            for width, height, data in images:    # the deepest colours of each size
                if (width, height) in written or dib_pixels(data) > pixels_left:
                    continue
                pixels_left -= dib_pixels(data)
                written.add((width, height))
                safefiles.write_file(folder, "%dx%d/%s.png" % (width, height, name), as_png(data))
    except (OSError, PeError, struct.error, ValueError, MemoryError) as error:
        sys.stderr.write("icon_extractor.py: %s: %s\n" % (exe, error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
