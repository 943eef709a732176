#!/usr/bin/env python3
"""Fails when code under src/ reads, lists, writes or changes the permissions of a path
other than through the safe units (SafeFiles in src/common/safefiles.h, and
src/share/tools/safefiles.py): a plain open follows a link planted in a bottle, waits on a
named pipe and reads a file of any size.

What is looked for, line by line (a grep, not a compiler: it is meant to make a bypass
visible, review does the rest):
  C++     QFile opened by name or its static copy/rename/link/setPermissions/resize,
          setFileName, QSaveFile, QDir listings (entryList, entryInfoList), QDirIterator,
          std::filesystem directory iterators, QSettings on a file, QImage, QPixmap, QIcon,
          QImageReader or QMovie on a path (not a ":/" resource), std::ifstream/ofstream/
          fstream, fopen, freopen, chmod by path;
  Python  open(), io.open, codecs.open, os.walk, os.fwalk, os.scandir, os.listdir,
          os.chmod, glob, shutil, and pathlib's read_*/write_*/iterdir/glob.
Kept where it only touches our own things:
  - a line that carries the comment "safe-files: <why>" ("// safe-files: ..." or
    "# safe-files: ..."), or whose line just above is only that comment;
  - a file named in the allow-list (scripts/banned-calls.allow), one line each:
    "<path from the top of the tree>: <why>".
An allow-list line whose file is missing or no longer needs it is an error too, so that
the list only shrinks with the code (a line of a "# pending:" block, one that waits on
work elsewhere, only warns).

Usage: scripts/check-banned-calls.py [--root DIR] [--allow FILE] [--all]
  --root   the tree to look at (default: the one this script is in)
  --allow  the allow-list (default: <root>/scripts/banned-calls.allow)
  --all    also list what the allow-list and the marks let through
Exit status 0 when nothing is found, 1 when something is, 2 on a bad allow-list.
"""

import argparse
import os
import re
import sys

# The safe units themselves.
SAFE_UNITS = {
    "src/common/safefiles.cpp",
    "src/common/safefiles.h",
    "src/share/tools/safefiles.py",
}

CPP_SUFFIXES = (".cpp", ".h", ".cc", ".hpp", ".cpp.in", ".h.in")

# A first argument that names a file: a string that is not a ":/" resource, or a name
# that says it holds a path.
_PATHY = (r"\s*(?:(?:QStringLiteral|QLatin1String|QString)\s*\(\s*)?"
          r"(?:\"(?!:/)|\w*(?:[pP]ath|[fF]ile|[fF]older|[dD]ir)\w*\s*[,)])")

CPP_RULES = [
    ("QFile on a path",
     re.compile(r"\bQFile(?:\s+\w+)?\s*[({]\s*[^)}\s]|\bnew\s+QFile\b|<\s*QFile\s*>\s*\(\s*[^)\s]")),
    ("QFile static call on a path",
     re.compile(r"\bQFile::(?:copy|rename|link|setPermissions|resize|moveToTrash)\s*\(")),
    ("setFileName", re.compile(r"(?:\.|->)\s*setFileName\s*\(")),
    ("QSaveFile", re.compile(r"\bQSaveFile\b")),
    ("QDir listing", re.compile(r"\bentry(?:Info)?List\s*\(")),
    ("QDirIterator", re.compile(r"\bQDirIterator\b")),
    ("directory iterator", re.compile(r"\b(?:recursive_)?directory_iterator\b")),
    ("QSettings on a file",
     re.compile(r"\bQSettings(?:\s+\w+)?\s*[({]|\bQSettings\s+\w+\s*;|\bnew\s+QSettings\b|<\s*QSettings\s*>")),
    ("picture on a path", re.compile(r"\b(?:QImage|QPixmap|QIcon|QMovie)(?:\s+\w+)?\s*[({]" + _PATHY)),
    ("QImageReader on a path",
     re.compile(r"\bQImageReader(?:\s+\w+)?\s*[({]\s*(?![&)])|<\s*QImageReader\s*>\s*\(\s*(?![&)])")),
    ("picture loaded from a path",
     re.compile(r"\b\w*(?:[iI]mage|[pP]ixmap|[pP]icture|[iI]con|[rR]eader)\w*\s*(?:\.|->)\s*(?:load|addFile)\s*\(")),
    ("C++ file stream", re.compile(r"\b(?:std::)?[io]?fstream\b")),
    ("fopen", re.compile(r"(?<![\w.>])(?:std::|::)?f(?:re)?open\s*\(")),
    ("chmod by path", re.compile(r"(?<![\w.>])(?:std::|::)?l?chmod\s*\(")),
]

PY_RULES = [
    ("open()", re.compile(r"(?<![\w.])(?<!def )open\s*\((?!\s*os\.open\s*\()|\b(?:io|codecs)\.open\s*\(")),
    ("os listing", re.compile(r"\bos\.(?:walk|fwalk|scandir|listdir)\s*\(")),
    ("os.chmod", re.compile(r"\bos\.l?chmod\s*\(")),
    ("glob", re.compile(r"\bglob\.i?glob\s*\(|^\s*(?:from\s+glob\s+)?import\s+glob\b")),
    ("shutil", re.compile(r"\bshutil\.(?!which\b)\w+")),
    ("pathlib read/write/listing",
     re.compile(r"\.(?:read_text|read_bytes|write_text|write_bytes|iterdir|rglob)\s*\(")),
]

# A line without one of these words meets no rule (a quick look before the rules).
CPP_ANY = re.compile(r"QFile|setFileName|QSaveFile|entry(?:Info)?List|QDirIterator|directory_iterator|QSettings"
                     r"|QImage|QPixmap|QIcon|QMovie|load|addFile|fstream|fopen|chmod")
PY_ANY = re.compile(r"open|os\.|glob|shutil|_text|_bytes|iterdir")

MARK = re.compile(r"safe-files:\s*\S")
# A string that names only our own things: a Qt resource, /proc, /sys or /etc.
OWN_PLACE = re.compile(r"[\"'](?::/|/proc\b|/sys/|/etc/)")


def strip_comment(line, lead):
    """The code of a line without its trailing comment (a `lead` outside quotes)."""
    if lead not in line:
        return line, ""
    quote = None
    i = 0
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            # A C++ character literal such as '"' or a digit separator: only Python and
            # double quotes open a string in C++.
            if c == '"' or lead == "#":
                quote = c
        elif line.startswith(lead, i):
            return line[:i], line[i:]
        i += 1
    return line, ""


def is_python(path):
    if path.endswith(".py"):
        return True
    if "." in os.path.basename(path):
        return False
    try:
        with open(path, "rb") as f:  # safe-files: our own source tree
            return re.match(rb"#!.*python", f.readline(200)) is not None
    except OSError:
        return False


def scan(path, text, python):
    """(line number, rule, code, marked) for each banned call in a file's text."""
    rules = PY_RULES if python else CPP_RULES
    any_rule = PY_ANY if python else CPP_ANY
    lead = "#" if python else "//"
    found = []
    in_block = False  # a C++ /* */ comment or a Python triple-quoted string
    previous_marked = False
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.strip()
        if python:
            # Docstrings and other triple-quoted text: skipped whole.
            count = stripped.count('"""') + stripped.count("'''")
            if in_block or count:
                if count % 2:
                    in_block = not in_block
                previous_marked = False
                continue
        else:
            if in_block:
                if "*/" in stripped:
                    in_block = False
                continue
            if stripped.startswith("/*"):
                in_block = "*/" not in stripped
                continue
            if stripped.startswith(("*", "#include")):
                continue
        code, comment = strip_comment(line, lead)
        if not any_rule.search(code):
            previous_marked = not code.strip() and bool(MARK.search(comment))
            continue
        if not code.strip():
            previous_marked = bool(MARK.search(comment))
            continue
        marked = previous_marked or bool(MARK.search(comment)) or bool(OWN_PLACE.search(code))
        previous_marked = False
        for name, rule in rules:
            if rule.search(code):
                found.append((number, name, stripped, marked))
                break
    return found


def sources(root):
    top = os.path.join(root, "src")
    for folder, dirs, files in os.walk(top):  # safe-files: our own source tree
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            rel = os.path.relpath(path, root)
            if name.endswith(CPP_SUFFIXES):
                yield rel, False
            elif is_python(path):
                yield rel, True


def read_allow_list(path):
    """{path: (reason, line number, pending)}; exits with status 2 on a malformed line."""
    allowed = {}
    pending = False
    try:
        with open(path, encoding="utf-8") as f:  # safe-files: our own source tree
            lines = f.read().splitlines()
    except FileNotFoundError:
        return allowed
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        if stripped.startswith("#"):
            if re.match(r"#\s*pending:", stripped):
                pending = True
            elif re.match(r"#\s*end of pending\b", stripped):
                pending = False
            continue
        if not stripped:
            continue
        name, sep, reason = stripped.partition(":")
        if not sep or not name.strip() or not reason.strip():
            print(f"{path}:{number}: expected \"<path>: <reason>\", got: {stripped}")
            sys.exit(2)
        name = name.strip()
        if name in allowed:
            print(f"{path}:{number}: {name} is listed twice")
            sys.exit(2)
        allowed[name] = (reason.strip(), number, pending)
    return allowed


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--allow")
    parser.add_argument("--all", action="store_true")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    allow_path = args.allow or os.path.join(root, "scripts", "banned-calls.allow")
    allowed = read_allow_list(allow_path)

    offending = 0
    used = set()
    for rel, python in sources(root):
        if rel in SAFE_UNITS:
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:  # safe-files: our own source tree
            found = scan(rel, f.read(), python)
        for number, name, code, marked in found:
            if not marked and rel in allowed:
                used.add(rel)
                marked = True
            if not marked:
                offending += 1
                print(f"{rel}:{number}: {name}: {code}")
            elif args.all:
                print(f"{rel}:{number}: ({name}, allowed) {code}")

    stale = 0
    for rel, (reason, number, pending) in sorted(allowed.items()):
        if rel in used:
            continue
        state = "no such file" if not os.path.isfile(os.path.join(root, rel)) else "nothing banned in it any more"
        if pending:
            print(f"warning: {allow_path}:{number}: {rel}: {state} (pending line, can go)")
        else:
            stale += 1
            print(f"{allow_path}:{number}: {rel}: {state}: remove its line")

    if offending:
        print(f"\n{offending} banned call(s) on a path. Read, list and write what a bottle can reach through "
              "SafeFiles (src/common/safefiles.h) or src/share/tools/safefiles.py. A call that touches only our "
              "own files (a \":/\" resource, /proc, /etc, a private temporary folder we made) can carry "
              "\"// safe-files: <why>\" (\"# safe-files: <why>\" in Python), or its file a line "
              f"\"<path>: <why>\" in {os.path.relpath(allow_path, root)}.")
    return 1 if offending or stale else 0


if __name__ == "__main__":
    sys.exit(main())
