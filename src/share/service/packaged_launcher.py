#!/usr/bin/python3
"""Starts a program of a package built by PELM Vexaria.

    launcher.py PROGRAM [ARGS...]

PROGRAM is a key of "programs.json" beside this script. The package's bottle lies
read-only in "prefix" beside it; every user runs the programs in a copy of their own,
made on first start under "$XDG_DATA_HOME/kavlin-wine-apps/PACKAGE/prefix" (by default
~/.local/share). The program runs with Debian's Wine, through the 64-bit loader for a
64-bit bottle, so machines without the 32-bit part of Wine run it too, with the arguments
and environment it had in the library, followed by ARGS.

The packaged bottle belongs to nobody: its user folder is drive_c/users/PROFILE (the
"profile" of "programs.json") and it has no link out of itself. The first start gives
the copy to its user as Wine gives a new bottle: the user folder takes the name Wine
uses for this user, drive Z: is the file system's root, and Wine's update makes the
folder links to the user's own Desktop, Documents and the like.
"""

import json
import os
import pwd
import re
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


def wine_user():
    """The name Wine gives this user's folder under drive_c/users: $USER, else the
    account's name; "" for a name that cannot stand in a path or a registry value."""
    name = os.environ.get("USER", "")
    if not name:
        try:
            name = pwd.getpwuid(os.getuid()).pw_name
        except KeyError:
            return ""
    if name in (".", "..") or not re.match(r'^[\x20-\x7e]+$', name) or re.search(r'[\\/"]', name):
        return ""
    return name


def user_pattern(profile):
    """C:\\users\\PROFILE in its written forms: with one backslash, the doubled ones of a
    registry file, or slashes."""
    return re.compile(r"(?i)([\\/]+users[\\/]+)%s(?=[\\/\"]|$)" % re.escape(profile))


def personal(text, profile, user):
    """The text with the packaged user folder named after the user."""
    if not profile or not user or profile == user:
        return text
    return user_pattern(profile).sub(lambda m: m.group(1) + user, text)


def make_personal(prefix, profile, user):
    """Gives a new copy of the bottle to its user (see the top of this file)."""
    users = os.path.join(prefix, "drive_c", "users")
    if profile and user and profile != user and os.path.isdir(os.path.join(users, profile)) \
            and not os.path.lexists(os.path.join(users, user)):
        os.rename(os.path.join(users, profile), os.path.join(users, user))
        for name in os.listdir(prefix):
            path = os.path.join(prefix, name)
            if not name.endswith(".reg") or os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "r", encoding="latin-1", newline="") as handle:
                text = handle.read()
            with open(path, "w", encoding="latin-1", newline="") as handle:
                handle.write(personal(text, profile, user))
    devices = os.path.join(prefix, "dosdevices")
    os.makedirs(devices, exist_ok=True)
    if not os.path.lexists(os.path.join(devices, "z:")):
        os.symlink("/", os.path.join(devices, "z:"))


def user_prefix(package, profile, user):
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
        make_personal(os.path.join(work, "prefix"), profile, user)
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
    program = programs[argv[1]]
    path = program.get("path", "")
    arguments = program.get("arguments", [])
    envs = program.get("envs", {})
    profile = table.get("profile", "")
    if not isinstance(path, str) or not path or os.path.isabs(path) or ".." in path.split("/") \
            or "/" in package:
        fail("broken package: program path %r" % path)
    if not isinstance(arguments, list) or not all(isinstance(a, str) and "\0" not in a for a in arguments):
        fail("broken package: program arguments %r" % arguments)
    if not isinstance(envs, dict) or not all(
            isinstance(k, str) and re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", k) and isinstance(v, str)
            and "\0" not in v for k, v in envs.items()):
        fail("broken package: program environment %r" % envs)
    if not isinstance(profile, str) or profile in (".", "..") or "/" in profile:
        fail("broken package: user folder %r" % profile)

    user = wine_user()
    prefix, new = user_prefix(package, profile, user)
    if profile and user and os.path.isdir(os.path.join(prefix, "drive_c", "users", user)):
        path = personal(path, profile, user)
        arguments = [personal(a, profile, user) for a in arguments]
        envs = {k: personal(v, profile, user) for k, v in envs.items()}
    loader = wine_loader(table.get("arch", ""))
    # As a run from the library: the program's environment under Wine's own settings.
    env = dict(os.environ)
    env.update(envs)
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
    os.execve(loader, [loader, exe] + arguments + argv[2:], env)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
