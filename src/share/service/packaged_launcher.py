#!/usr/bin/python3
"""Starts a program of a package built by PELM Vexaria.

    launcher.py PROGRAM [ARGS...]

PROGRAM is a key of "programs.json" beside this script. The package's bottle lies
read-only in "prefix" beside it; every user runs the programs in a copy of their own,
made on first start under "$XDG_DATA_HOME/kavlin-wine-apps/PACKAGE/prefix" (by default
~/.local/share). The program runs with Debian's Wine, through the 64-bit loader for a
64-bit bottle, so machines without the 32-bit part of Wine run it too.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.realpath(__file__))


def fail(message):
    print("launcher: %s" % message, file=sys.stderr)
    sys.exit(1)


def data_home():
    xdg = os.environ.get("XDG_DATA_HOME", "")
    return xdg if os.path.isabs(xdg) else os.path.join(os.path.expanduser("~"), ".local", "share")


def wine_loader(arch):
    candidates = ["/usr/lib/wine/wine64"] if arch == "win64" else []
    candidates += ["/usr/lib/wine/wine", shutil.which("wine") or ""]
    for candidate in candidates:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    fail("Wine is not installed")
    return ""


def user_prefix(package):
    """The user's copy of the bottle, made when it is missing; True when it is new."""
    folder = os.path.join(data_home(), "kavlin-wine-apps", package)
    prefix = os.path.join(folder, "prefix")
    if os.path.isdir(prefix):
        return prefix, False
    os.makedirs(folder, mode=0o700, exist_ok=True)
    # Copied beside its place and moved there in one step, so that a second start at the
    # same time never sees half a copy.
    work = tempfile.mkdtemp(prefix=".prefix.", dir=folder)
    try:
        shutil.copytree(os.path.join(HERE, "prefix"), os.path.join(work, "prefix"), symlinks=True)
        try:
            os.rename(os.path.join(work, "prefix"), prefix)
        except OSError:
            if not os.path.isdir(prefix):
                raise
            return prefix, False
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return prefix, True


def main(argv):
    try:
        with open(os.path.join(HERE, "programs.json"), encoding="utf-8") as handle:
            table = json.load(handle)
        package = table["package"]
        programs = table["programs"]
    except (OSError, ValueError, KeyError, TypeError) as error:
        fail("broken package: %s" % error)
    if len(argv) < 2 or argv[1] not in programs:
        fail("usage: launcher.py PROGRAM [ARGS...] with PROGRAM one of: %s" % ", ".join(sorted(programs)))
    path = programs[argv[1]].get("path", "")
    if not path or os.path.isabs(path) or ".." in path.split("/") or "/" in package:
        fail("broken package: program path %r" % path)

    prefix, new = user_prefix(package)
    loader = wine_loader(table.get("arch", ""))
    env = dict(os.environ)
    env["WINEPREFIX"] = prefix
    env["WINELOADER"] = loader
    if new:
        # Bring the copy up to this machine's Wine once, without the Mono and Gecko
        # installer questions that would otherwise block the first start.
        update = dict(env, WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run([loader, "wineboot", "--update"], env=update, stdin=subprocess.DEVNULL,
                       check=False)
    exe = os.path.join(prefix, path)
    if not os.path.isfile(exe):
        fail("program not found: %s" % exe)
    os.chdir(os.path.dirname(exe))
    os.execve(loader, [loader, exe] + argv[2:], env)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
