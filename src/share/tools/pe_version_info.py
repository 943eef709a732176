#!/usr/bin/python3 -IS
"""Prints the version resource of a Windows executable as one JSON object.

    pe_version_info.py <file>

The object holds every string of the version resource's string table ("ProductName",
"ProductVersion", "FileVersion", "CompanyName", ...) and, when the resource has the fixed
binary block, "FixedFileVersion" and "FixedProductVersion" as dotted numbers. When the string
table has no "FileVersion" or "ProductVersion", the fixed numbers stand in for them.

A file without a version resource gives "{}". A file that cannot be read or is no PE file
also gives "{}", with a short reason on standard error and exit code 1; so does a path that
names no regular file (a pipe or a device is never opened for reading). The file is read
with bounded reads only, so a huge installer or a damaged file costs little and never
makes the script fail with a traceback.

Every launch of a program waits for this script: it runs isolated and without the site
module ("-IS"), so nothing of the user's Python set-up runs with it (a site folder's start-up
files cost tens of milliseconds on some machines), and it writes its JSON itself, as the
json module would, rather than import that module (half of the script's run time).
"""

import os
import struct
import sys

# The module that opens files a program may have put in place; it lies beside this script.
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import safefiles  # noqa: E402

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD
MAX_VERSION_RESOURCE = 1 << 20   # a real version resource is a few KiB
MAX_DIRECTORY_ENTRIES = 4096
MAX_BLOCK_DEPTH = 4


class PeError(Exception):
    """A reason why the file is no readable PE file (stays inside this script)."""


class PeFile:
    def __init__(self, handle):
        self.handle = handle
        self.sections = []
        self.resource_rva = 0
        self.resource_size = 0
        self._read_headers()

    def read(self, offset, size):
        if offset < 0 or size < 0:
            raise PeError("bad offset")
        self.handle.seek(offset)
        data = self.handle.read(size)
        if len(data) != size:
            raise PeError("file is truncated")
        return data

    def _read_headers(self):
        dos = self.read(0, 64)
        if dos[:2] != b"MZ":
            raise PeError("no MZ header")
        pe_offset = struct.unpack_from("<I", dos, 0x3C)[0]
        if self.read(pe_offset, 4) != b"PE\0\0":
            raise PeError("no PE signature")
        coff = self.read(pe_offset + 4, 20)
        section_count, optional_size = struct.unpack_from("<H12xH", coff, 2)
        optional_offset = pe_offset + 24
        optional = self.read(optional_offset, optional_size)
        if len(optional) < 2:
            raise PeError("no optional header")
        magic = struct.unpack_from("<H", optional, 0)[0]
        if magic == 0x10B:
            count_at, directories_at = 92, 96
        elif magic == 0x20B:
            count_at, directories_at = 108, 112
        else:
            raise PeError("unknown optional header magic 0x%x" % magic)
        if len(optional) >= count_at + 4:
            directory_count = struct.unpack_from("<I", optional, count_at)[0]
            resource_at = directories_at + 2 * 8
            if directory_count > 2 and len(optional) >= resource_at + 8:
                self.resource_rva, self.resource_size = struct.unpack_from("<II", optional, resource_at)
        table = self.read(optional_offset + optional_size, 40 * section_count)
        for i in range(section_count):
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", table, 40 * i + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_offset, raw_size))

    def offset_of(self, rva, size):
        """The file offset of size bytes at rva, all inside one section's raw data."""
        for virtual_address, span, raw_offset, raw_size in self.sections:
            if virtual_address <= rva < virtual_address + span:
                delta = rva - virtual_address
                if delta + size > raw_size:
                    raise PeError("resource data outside the section")
                return raw_offset + delta
        raise PeError("address 0x%x in no section" % rva)

    def read_rva(self, rva, size):
        return self.read(self.offset_of(rva, size), size)


def directory_entries(pe, offset):
    """(id or None for a named entry, is subdirectory, target offset) of one resource directory."""
    header = pe.read_rva(pe.resource_rva + offset, 16)
    named, by_id = struct.unpack_from("<HH", header, 12)
    count = min(named + by_id, MAX_DIRECTORY_ENTRIES)
    raw = pe.read_rva(pe.resource_rva + offset + 16, 8 * count)
    entries = []
    for i in range(count):
        name, target = struct.unpack_from("<II", raw, 8 * i)
        entries.append((None if name & 0x80000000 else name, bool(target & 0x80000000), target & 0x7FFFFFFF))
    return entries


def preferred_language(entries):
    """US English, then any English, then language neutral, then the first entry."""
    for wanted in (lambda i: i == 0x409, lambda i: i is not None and i & 0x3FF == 0x09, lambda i: i == 0):
        for entry in entries:
            if wanted(entry[0]):
                return entry
    return entries[0]


def version_resource(pe):
    """The raw bytes of the first version resource, or None."""
    if not pe.resource_rva:
        return None
    offset = None
    for ident, is_dir, target in directory_entries(pe, 0):
        if ident == RT_VERSION and is_dir:
            offset = target
            break
    if offset is None:
        return None
    # Two more levels: the resource's name (the first one), then its language, where
    # English is preferred so that the texts do not depend on which translation the
    # maker happened to list first.
    for level in range(2):
        entries = directory_entries(pe, offset)
        if not entries:
            return None
        _ident, is_dir, target = entries[0] if level == 0 else preferred_language(entries)
        offset = target
        if not is_dir:
            break
    else:
        return None
    data_rva, size = struct.unpack_from("<II", pe.read_rva(pe.resource_rva + offset, 16), 0)
    if size == 0 or size > MAX_VERSION_RESOURCE:
        return None
    return pe.read_rva(data_rva, size)


def align4(offset):
    return (offset + 3) & ~3


def utf16_text(data):
    text = data.decode("utf-16-le", errors="replace")
    end = text.find("\0")
    return text if end < 0 else text[:end]


def parse_block(data, offset, end):
    """One version block: (key, value bytes, value is text, children offsets range, next offset)."""
    if offset + 6 > end:
        return None
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    if length < 6:
        return None
    block_end = min(offset + length, end)
    key_start = offset + 6
    key_end = key_start
    while key_end + 1 < block_end and data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le", errors="replace")
    value_start = align4(key_end + 2)
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value_end = min(value_start + value_bytes, block_end)
    value = data[value_start:value_end] if value_start < block_end else b""
    return key, value, value_type == 1, align4(value_end), block_end, align4(offset + length)


def child_blocks(data, start, end, depth):
    if depth > MAX_BLOCK_DEPTH:
        return
    offset = start
    while offset < end:
        block = parse_block(data, offset, end)
        if block is None:
            return
        yield block
        offset = block[5]


def fixed_versions(value):
    if len(value) < 52:
        return {}
    signature, _struct_version, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value, 0)
    if signature != FIXED_SIGNATURE:
        return {}

    def dotted(ms, ls):
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    return {"FixedFileVersion": dotted(file_ms, file_ls),
            "FixedProductVersion": dotted(product_ms, product_ls)}


def version_info(data):
    root = parse_block(data, 0, len(data))
    if root is None or root[0] != "VS_VERSION_INFO":
        return {}
    _key, value, _is_text, children_start, root_end, _next = root
    result = fixed_versions(value)
    tables = []
    translations = []
    for key, _value, _text, start, end, _n in child_blocks(data, children_start, root_end, 1):
        if key == "StringFileInfo":
            for table_key, _v, _t, table_start, table_end, _n2 in child_blocks(data, start, end, 2):
                strings = {}
                for name, text, _is_text2, _s, _e, _n3 in child_blocks(data, table_start, table_end, 3):
                    if name and name not in strings:
                        strings[name] = utf16_text(text).strip()
                tables.append((table_key.lower(), strings))
        elif key == "VarFileInfo":
            for var_key, var_value, _t, _s, _e, _n2 in child_blocks(data, start, end, 2):
                if var_key == "Translation":
                    for i in range(0, len(var_value) - 3, 4):
                        language, codepage = struct.unpack_from("<HH", var_value, i)
                        translations.append("%04x%04x" % (language, codepage))
    chosen = {}
    if tables:
        by_key = dict(tables)
        for wanted in translations:
            if wanted in by_key:
                chosen = by_key[wanted]
                break
        else:
            chosen = tables[0][1]
    for name, text in chosen.items():
        result.setdefault(name, text)
    if not result.get("FileVersion") and "FixedFileVersion" in result:
        result["FileVersion"] = result["FixedFileVersion"]
    if not result.get("ProductVersion") and "FixedProductVersion" in result:
        result["ProductVersion"] = result["FixedProductVersion"]
    return result


def open_program(path):
    """The program's file for reading. The user named it, so a link to it is followed; it is
    read only when it is a regular file, never a pipe (which would make the script wait) or
    a device."""
    return os.fdopen(safefiles.open_file(path, follow=True, one_link=False, own=False), "rb")


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: pe_version_info.py <file>\n")
        emit({})
        return 2
    try:
        with open_program(argv[1]) as handle:
            pe = PeFile(handle)
            data = version_resource(pe)
    except (OSError, PeError, struct.error) as error:
        sys.stderr.write("pe_version_info.py: %s: %s\n" % (argv[1], error))
        emit({})
        return 1
    emit(version_info(data) if data else {})
    return 0


def json_text(obj):
    """A dict of texts as json.dumps(obj, ensure_ascii=False, sort_keys=True) writes it."""
    try:
        from _json import encode_basestring as quote
    except ImportError:
        from json.encoder import py_encode_basestring as quote
    return "{" + ", ".join("%s: %s" % (quote(key), quote(value)) for key, value in sorted(obj.items())) + "}"


def emit(obj):
    sys.stdout.buffer.write(json_text(obj).encode("utf-8") + b"\n")
    sys.stdout.flush()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
