"""Drives the PE reader of the shipped scripts for fuzz_pereader.cpp.

run(data) reads the bytes as pe_version_info.py reads an executable and prints its version
resource, and as icon_extractor.py reads its icon (the largest image as --no-convert takes
it, then every image as the converting mode does), without writing a file. It catches
exactly what the scripts' main functions catch: anything else goes up as a finding.
SHARE_DIR (the source tree's share folder) and TRACE are set by the caller; with TRACE,
each pair of consecutive lines run in the two scripts is handed to the fuzzer.
"""

import io
import struct
import sys

sys.dont_write_bytecode = True
sys.path[:0] = [SHARE_DIR + "/tools", SHARE_DIR + "/scripts"]  # noqa: F821

import pe_version_info  # noqa: E402
import icon_extractor  # noqa: E402


def version_text(data):
    try:
        raw = pe_version_info.version_resource(pe_version_info.PeFile(io.BytesIO(data)))
    except (OSError, pe_version_info.PeError, struct.error):
        return
    info = pe_version_info.version_info(raw) if raw else {}
    pe_version_info.json_text(info).encode("utf-8")


def icons(data):
    try:
        images = icon_extractor.icon_images(icon_extractor.PeFile(io.BytesIO(data)))
        icon_extractor.as_png(images[0][2])
        written = set()
        pixels_left = icon_extractor.MAX_TOTAL_PIXELS
        for width, height, image in images:
            if (width, height) in written or icon_extractor.dib_pixels(image) > pixels_left:
                continue
            pixels_left -= icon_extractor.dib_pixels(image)
            written.add((width, height))
            icon_extractor.as_png(image)
    except (OSError, icon_extractor.PeError, struct.error, ValueError, MemoryError):
        pass


def run(data):
    version_text(data)
    icons(data)


if TRACE:  # noqa: F821
    import _kwbfuzz

    scripts = {pe_version_info.__file__: 1, icon_extractor.__file__: 2}
    last = [0]

    def line(frame, event, _arg):
        if event == "line":
            here = scripts[frame.f_code.co_filename] * 100003 + frame.f_lineno
            _kwbfuzz.hit((last[0] * 31) ^ here)
            last[0] = here
        return line

    def call(frame, _event, _arg):
        return line if frame.f_code.co_filename in scripts else None

    sys.settrace(call)
