#!/usr/bin/python3
"""Builds a Debian package of a bottle.

    bottles_packager.py PREFIX --savedir FOLDER [--choices-on-stdin]

PREFIX is the bottle's folder. The package information (name, version, application name,
description, type, architectures) and the programs that get a desktop entry, each with
where its files come from (from inside the bottle, as the executable alone, or with a
folder outside the bottle), are what the user chose in the packaging form. The form hands
them over on standard input with --choices-on-stdin, as one JSON object
{"pkginfo": {...}, "pkgsrc": {...}}, where no program of the bottle can change them
between the form and the packager. Without it they are read from the bottle's own
"pkgcfg/pkginfo.json" and "pkgcfg/pkgsrc.json", files that any program of the bottle can
rewrite: from those, only programs inside the bottle are packaged.

Every path of the bottle that the packager takes (a program's executable, its icon, the
folders it copies) lies inside the bottle and is reached from the bottle's folder by
descriptor: no "..", no link on the way, each folder one of this user; a folder swapped
for a link meanwhile is never entered, and a program whose file did not reach the package
that way fails the run. A file or folder outside the bottle is taken only as the user
chose it in the form.

The package installs the bottle read-only under /opt/apps/PACKAGE/files/prefix; its
launcher gives every user a copy of it in their home on first start (showing how far that
got in a window, and putting the package's desktop entries on the user's desktop, the
shortcuts the package information promises) and runs the program there with Debian's
Wine, with the arguments and environment the program has in the library. Each desktop
entry names the program's own icon, shipped in the package: the library's, else the
executable's, else the library's picture of a program without one. The package holds
nothing of the packager's account: no link leaves the prefix (Wine makes the user's own
folder links at the first start), the user folder under
drive_c/users goes under a neutral name that the first start gives the installing
user's name, and the packager's account name and home folder are taken out of the
registry and the configuration. One package is built for each architecture chosen, with
dpkg-deb under a temporary name in FOLDER, and renamed to PACKAGE_VERSION_ARCH.deb when it
is complete. Removing the package takes the shortcuts its first start put on its users'
desktops away again (see the launcher), and tells where their copies of the bottle stay.

Progress goes to standard output as "::progress:: FRACTION" lines, everything else is log
text. The exit code is 0 only when the package exists. Nothing reaches a shell: every
command is an argument list, and names from the configuration files become path
components only after they are checked.
"""

import errno
import json
import os
import pwd
import re
import shutil
import stat
import subprocess
import sys
import tempfile

PACKAGE_NAME = re.compile(r"^[a-z0-9]+(\.[a-z0-9]+)*$")
PACKAGE_VERSION = re.compile(r"^\d[a-zA-Z0-9]*(\.[a-zA-Z0-9]+)*$")
PROGRAM_KEY = re.compile(r"^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$")
ARCHES = ("amd64", "arm64")

# Left out of the staged bottle: the packaging files, the logs, the saved export form, and
# what only the packager's machine means: the configuration (written anew for the
# package, its paths made relative), a running Wine's "wineserver" leftover and the
# temporary files of an interrupted configuration write.
class SkippedNames:
    """Names left out, by name or by pattern; used like a set of names."""

    def __init__(self, names, patterns):
        self.names = frozenset(names)
        self.patterns = tuple(re.compile(p) for p in patterns)

    def __contains__(self, name):
        return name in self.names or any(p.match(name) for p in self.patterns)


CONFIG_NAME = "bottle.yml"
SKIPPED_TOP_LEVEL = SkippedNames({"pkgcfg", "logs", "dump-manifest.json", CONFIG_NAME, "wineserver"},
                                 [r"^bottle\.yml\..+$"])

# App types of the information form to desktop-entry categories.
CATEGORIES = {
    "Internet": "Network;",
    "Chat": "Network;InstantMessaging;",
    "Music": "AudioVideo;Audio;",
    "Video": "AudioVideo;Video;",
    "Graphics": "Graphics;",
    "Game": "Game;",
    "Office": "Office;",
    "Reading": "Office;Viewer;",
    "Development": "Development;",
    "System": "System;",
    "Other": "Utility;",
}
# A program's icon named in the bottle's configuration goes into the package when it is a
# PNG or XPM picture inside the bottle of at most MAX_ICON_SIDE pixels a side: the desktop
# of every machine the package is installed on decodes it in full. An SVG picture from a
# bottle has no such bound and is not taken; the executable's icon stands in.
ICON_SUFFIXES = (".png", ".xpm")
MAX_ICON_SIDE = 1024

# The user folder of the packaged bottle, drive_c/users/NEUTRAL_USER, named after nobody;
# the installed launcher renames it after the user who runs the program.
NEUTRAL_USER = "kavlin-wine-user"
NEUTRAL_HOME = "/home/" + NEUTRAL_USER
# Windows itself refuses this character in a path; Wine cannot start such a program.
NOT_IN_WINDOWS_PATHS = '"'
MAX_REGISTRY_BYTES = 512 * 1024 * 1024
MAX_ICON_BYTES = 4 * 1024 * 1024
MAX_JSON_BYTES = 8 * 1024 * 1024
MAX_DEFAULT_ICON_BYTES = 1024 * 1024

SERVICE = "com.kavlin.KavlinWineLauncher"
BOTTLES_PATH = "/com/kavlin/Manager/Bottles"
BOTTLES_INTERFACE = "com.kavlin.Manager.Bottles"

HERE = os.path.dirname(os.path.realpath(__file__))
# Files of the bottle are read and copied through the shared module of the tools folder.
sys.path.insert(0, os.path.normpath(os.path.join(HERE, os.pardir, "tools")))
import safefiles  # noqa: E402
from plainname import plain_name  # noqa: E402
from sessionbus import session_bus_address  # noqa: E402
from winearch import prefix_arch  # noqa: E402


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def progress(fraction):
    print("::progress:: %.3f" % fraction, flush=True)


def is_inside(folder, path):
    """True when path is folder or lies in it, compared by whole resolved components."""
    folder = os.path.realpath(folder)
    path = os.path.realpath(path)
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def component_name(name):
    """A file name that can be one path component, or ""."""
    if not name or name in (".", "..") or "/" in name or "\0" in name:
        return ""
    return name


def read_json(prefix, relative):
    """The JSON object of a file of the bottle."""
    path = os.path.join(prefix, relative)
    try:
        value = json.loads(safefiles.read_below(prefix, relative, MAX_JSON_BYTES).decode("utf-8"))
    except (OSError, ValueError) as error:
        raise Failure("cannot read %s: %s" % (path, error))
    if not isinstance(value, dict):
        raise Failure("%s does not hold a JSON object" % path)
    return value


def read_choices(stream):
    """The package information and the program selection the packaging form handed over:
    {"pkginfo": {...}, "pkgsrc": {...}} on the stream."""
    data = stream.read(MAX_JSON_BYTES + 1)
    if len(data) > MAX_JSON_BYTES:
        raise Failure("the choices handed over are larger than %d bytes" % MAX_JSON_BYTES)
    try:
        value = json.loads(data.decode("utf-8"))
    except ValueError as error:
        raise Failure("cannot read the choices handed over: %s" % error)
    info = value.get("pkginfo") if isinstance(value, dict) else None
    sources = value.get("pkgsrc") if isinstance(value, dict) else None
    if not isinstance(info, dict) or not isinstance(sources, dict):
        raise Failure("the choices handed over hold no \"pkginfo\" and \"pkgsrc\" objects")
    return info, sources


def text_of(info, key):
    value = info.get(key, "")
    return value if isinstance(value, str) else ""


# --- the package information ------------------------------------------------------------

class PackageInfo:
    def __init__(self, info):
        self.app_name = plain_name(text_of(info, "appname"))
        self.name = text_of(info, "pkgname").strip()
        self.version = text_of(info, "pkgversion").strip()
        self.description = text_of(info, "pkgdesc").strip()
        self.category = text_of(info, "category")
        arch = info.get("arch", [])
        arch = [a for a in arch if a in ARCHES] if isinstance(arch, list) else []
        if not self.app_name:
            raise Failure("the application name is empty")
        if len(self.name) < 2 or not PACKAGE_NAME.match(self.name):
            raise Failure("not a valid package name: %r" % self.name)
        if not PACKAGE_VERSION.match(self.version):
            raise Failure("not a valid package version: %r" % self.version)
        if not self.description:
            raise Failure("the description is empty")
        self.arches = package_arches(arch, machine_arch())

    def file_name(self, arch):
        return "%s_%s_%s.deb" % (self.name, self.version, arch)


def machine_arch():
    """This machine's Debian architecture, or ""."""
    try:
        result = subprocess.run(["dpkg", "--print-architecture"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False,
                                timeout=30)
        return result.stdout.decode("ascii", "replace").strip() if result.returncode == 0 else ""
    except (OSError, subprocess.SubprocessError):
        return ""


def package_arches(chosen, machine):
    """The architectures a package is built for: each one chosen, in the order of
    ARCHES; with none chosen, the machine's, or amd64 for the x86 programs Wine runs."""
    chosen = [a for a in ARCHES if a in chosen]
    if chosen:
        return chosen
    return [machine if machine in ARCHES else "amd64"]


# --- the programs -----------------------------------------------------------------------

class Program:
    def __init__(self, key, exe):
        self.key = key
        self.exe = exe          # Unix path of the executable on this machine
        self.copy_from = ""     # a file or folder outside the bottle copied into drive C:
        self.path = ""          # the executable's path inside the packaged prefix
        self.name = ""
        self.icon = ""
        self.uuid = ""
        self.shipped_icon = ""  # the icon file in the package tree
        self.arguments = []     # what a run from the library passes to it
        self.envs = {}          # and sets for it


# --- the packager's account ------------------------------------------------------------

class Account:
    """What of the packager's account shows in a bottle, and how the package goes without
    it. Wine names the user folder drive_c/users/NAME after $USER (else the account's
    name) and writes that name and the home folder into the registry; the package has the
    folder under NEUTRAL_USER, the name in Windows paths replaced by it and the home
    folder by NEUTRAL_HOME. Folders of other accounts under drive_c/users are left out."""

    SEP = r"[\\/]+"

    def __init__(self, prefix):
        names = set()
        homes = {os.path.expanduser("~")}
        if component_name(os.environ.get("USER", "")):
            names.add(os.environ["USER"])
        try:
            entry = pwd.getpwuid(os.geteuid())
            names.add(entry.pw_name)
            homes.add(entry.pw_dir)
        except KeyError:
            pass
        folders = []
        try:
            top = safefiles.open_folder(prefix, follow=True)
            try:
                users = safefiles.open_folder_below(top, os.path.join("drive_c", "users"))
            finally:
                os.close(top)
            try:
                folders = [name for name, info in safefiles.list_folder(users)
                           if stat.S_ISDIR(info.st_mode) and name != "Public"]
            finally:
                os.close(users)
        except OSError:
            pass
        # A bottle has one user folder; with several, the one of this account.
        if len(folders) == 1:
            self.profile = folders[0]
        else:
            self.profile = next((f for f in folders if f in names), "")
        self.others = [f for f in folders if f != self.profile]
        names.update(folders)
        names.discard(NEUTRAL_USER)
        names.discard("")
        self.homes = sorted({os.path.normpath(h) for h in homes if h}
                            | {os.path.realpath(h) for h in homes if h}, key=len, reverse=True)
        self.homes = [h for h in self.homes if h != "/"]
        sep = self.SEP
        alternatives = "|".join(re.escape(n) for n in sorted(names, key=len, reverse=True))
        # C:\users\NAME in any of its written forms (one backslash, the doubled ones of a
        # registry file, slashes).
        self.user_pattern = re.compile(r"(?i)(%susers%s)(%s)(?=[\\/\"]|$)" % (sep, sep, alternatives)) \
            if alternatives else None
        self.username_pattern = re.compile(r'(?im)^("USERNAME"=")(%s)("\s*)$' % alternatives) \
            if alternatives else None
        # The home folder as a Unix path or through drive Z:, where a value or path starts.
        self.home_patterns = [
            re.compile(r'(?<![^\s"=:;,])(%s)(%s)(?=[\\/"\s;,]|$)'
                       % (sep, sep.join(re.escape(part) for part in home.strip("/").split("/"))))
            for home in self.homes]

    def neutral(self, text):
        """The text with the account's name in user folder paths and its home folder
        replaced by the neutral ones."""
        if self.user_pattern:
            text = self.user_pattern.sub(lambda m: m.group(1) + NEUTRAL_USER, text)
            text = self.username_pattern.sub(lambda m: m.group(1) + NEUTRAL_USER + m.group(3), text)
        for pattern in self.home_patterns:
            text = pattern.sub(lambda m: m.group(1) + NEUTRAL_HOME.strip("/").replace("/", m.group(1)), text)
        return text

    def names_home(self, text):
        return any(pattern.search(text) for pattern in self.home_patterns)

    def staged_path(self, path, strict=False):
        """A path inside the prefix as it is in the package; one in the folder of another
        account, which the package leaves out, is refused when strict, else emptied."""
        parts = path.split(os.sep)
        if len(parts) > 2 and parts[0] == "drive_c" and parts[1] == "users":
            if parts[2] in self.others:
                if strict:
                    raise Failure("the program lies in the user folder of another account: %s" % path)
                return ""
            if self.profile and parts[2] == self.profile:
                parts[2] = NEUTRAL_USER
        return os.sep.join(parts)


def bottle_config(prefix):
    """The bottle's configuration as the backend reports it, or {} when it cannot be asked
    (names then come from the file names)."""
    name = os.path.basename(os.path.realpath(prefix))
    address = session_bus_address()
    if address is None:
        log("no session bus to ask for the bottle configuration: programs are named after their files")
        return {}
    try:
        import dbus
        import dbus.bus
        bus = dbus.bus.BusConnection(address)
        proxy = bus.get_object(SERVICE, BOTTLES_PATH, introspect=False)
        text = str(proxy.get_dbus_method("get", BOTTLES_INTERFACE)(name, timeout=60))
        config = json.loads(text) if text else {}
    except Exception as error:  # D-Bus missing or unreachable, or a broken reply
        log("bottle configuration not available (%s): programs are named after their files"
            % error)
        return {}
    path = config.get("Path") if isinstance(config, dict) else None
    if not isinstance(path, str) or os.path.realpath(path) != os.path.realpath(prefix):
        log("bottle configuration of %s does not describe %s: programs are named after their files"
            % (name, prefix))
        return {}
    return config


def config_programs(config):
    programs = config.get("External_Programs")
    return programs if isinstance(programs, dict) else {}


def refuse_unusable_path(path):
    if any(c in path for c in NOT_IN_WINDOWS_PATHS):
        raise Failure("the program path holds %s, which a Windows path cannot hold: %s"
                      % (" ".join(NOT_IN_WINDOWS_PATHS), path))


def open_bottle(prefix):
    """A descriptor of the bottle's folder (a link to it is followed: it is the caller's
    place), a folder of this user."""
    try:
        return safefiles.open_folder(prefix, follow=True)
    except OSError as error:
        raise Failure("cannot open the bottle folder %s: %s" % (prefix, error.strerror or error))


def check_drive_c(top):
    """Fails, saying what it is instead, unless the bottle's drive_c is a folder of this
    user (reached without following a link)."""
    try:
        os.close(safefiles.open_folder("drive_c", dir_fd=top))
    except FileNotFoundError:
        raise Failure("the bottle has no drive_c folder")
    except OSError as error:
        try:
            kind = safefiles.kind_of(os.stat("drive_c", dir_fd=top, follow_symlinks=False).st_mode)
        except OSError:
            kind = "gone (%s)" % (error.strerror or error)
        what = "a folder of another user" if kind == "a folder" else kind + ", not a folder"
        raise Failure("the bottle's drive_c is %s: a program of the bottle may have replaced it; "
                      "nothing is packaged" % what)


def path_inside(prefix, path):
    """The path inside the bottle (relative to it, names joined by "/") of an absolute
    path that names a place in it without "..", or None when it names none."""
    if not path.startswith("/") or ".." in path.split("/"):
        return None
    relative = bottle_path(prefix, path)
    return relative if relative and relative != "." else None


def check_inside(top, relative, what):
    """Fails unless the file relative lies in the bottle open at top, each folder on the
    way reached without following a link and a folder of this user, the file itself a
    regular file of this user with one name (what the bottle's copy takes)."""
    try:
        os.close(safefiles.open_file_below(top, relative))
    except OSError as error:
        raise Failure("%s cannot be packaged: %s" % (what, error.strerror or error))


def resolve_programs(prefix, sources, savedir, chosen):
    """The programs of the selection, checked, with where their files go. A program inside
    the bottle is checked by descriptor (see check_inside); one outside it only when the
    user chose it in the packaging form (chosen), never because a file of the bottle
    names it."""
    programs = []
    used_keys = set()
    copies = {}  # name under drive C: -> what is copied there
    top = open_bottle(prefix)
    try:
        check_drive_c(top)
        for uuid, entry in sources.items():
            if not isinstance(entry, dict):
                continue
            exe = text_of(entry, "path")
            if not exe.startswith("/") or ".." in exe.split("/"):
                raise Failure("not the absolute path of a program file: %s" % exe)
            refuse_unusable_path(exe)
            key = uuid
            number = len(programs)
            while not PROGRAM_KEY.match(key) or key in used_keys:
                number += 1
                key = "app%d" % number
            used_keys.add(key)
            program = Program(key, exe)
            relative = path_inside(prefix, exe)
            if relative is not None:
                check_inside(top, relative, "the program file %s" % exe)
                program.path = relative
            elif not chosen:
                raise Failure("the program file %s lies outside the bottle: a program outside the bottle is "
                              "packaged only as chosen in the packaging form, never as a file of the bottle "
                              "names it" % exe)
            else:
                resolve_outside(program, entry, prefix, savedir, copies, top)
            refuse_unusable_path(program.path)
            programs.append(program)
    finally:
        os.close(top)
    if not programs:
        raise Failure("no program is chosen for the package")
    return programs


def resolve_outside(program, entry, prefix, savedir, copies, top):
    """Where a program outside the bottle comes from, as the user chose it: its
    executable alone, or a folder holding it, copied into drive C: under its own name."""
    exe = program.exe
    real_exe = os.path.realpath(exe)
    if not os.path.isfile(real_exe):
        raise Failure("the program file does not exist: %s" % exe)
    folder = text_of(entry, "dir_to_package")
    if entry.get("only_copy_exe") is True:
        source, inner = real_exe, ""
        name = component_name(os.path.basename(real_exe))
    elif folder.startswith("/") and ".." not in folder.split("/") and os.path.isdir(folder) \
            and is_inside(folder, real_exe):
        source = os.path.realpath(folder)
        name = component_name(os.path.basename(source))
        inner = os.path.relpath(real_exe, source)
        if is_inside(source, prefix) or is_inside(source, savedir):
            raise Failure("the folder %s holds the bottle or the save folder and cannot be "
                          "packaged" % folder)
        # The executable as the copy of the folder reaches it: through no link.
        try:
            fd = safefiles.open_folder(source, follow=True, own=False)
            try:
                os.close(safefiles.open_file_below(fd, inner, own=False, one_link=False))
            finally:
                os.close(fd)
        except OSError as error:
            raise Failure("the program file %s cannot be packaged from %s: %s"
                          % (exe, folder, error.strerror or error))
    else:
        raise Failure("no packaging source for %s: choose a folder holding it or the "
                      "executable alone" % exe)
    if not name:
        raise Failure("cannot package %s" % source)
    taken = name in copies or _exists_at(top, os.path.join("drive_c", name))
    if copies.get(name, source) != source or (name not in copies and taken):
        raise Failure("%s would replace %s in drive C: of the bottle" % (source, name))
    copies[name] = source
    program.copy_from = source
    program.path = os.path.join("drive_c", name, inner) if inner else os.path.join("drive_c", name)


def _exists_at(top, relative):
    try:
        os.stat(relative, dir_fd=top, follow_symlinks=False)
        return True
    except FileNotFoundError:
        return False


def run_settings(entry, account, name):
    """The arguments and environment of a program entry, read as a run from the library
    reads them, with the packager's account taken out. A place in the packager's home
    means nothing where the package is installed: such a program is refused."""
    sys.path.insert(0, HERE)
    try:
        import launching
    finally:
        sys.path.remove(HERE)
    arguments = launching.split_arguments(entry.get("arguments"))
    envs = launching.program_environment(entry)
    for text in arguments + list(envs.values()):
        if account.names_home(text):
            raise Failure("the arguments or environment of %s name a place in the packager's home "
                          "folder, which the package cannot carry: %s" % (name, text))
    return ([account.neutral(word) for word in arguments],
            {key: account.neutral(value) for key, value in envs.items()})


def name_programs(programs, sources, configured, account):
    uuids = list(sources.keys())
    for program, uuid in zip(programs, uuids):
        program.uuid = uuid
        entry = configured.get(uuid)
        entry = entry if isinstance(entry, dict) else {}
        program.name = plain_name(text_of(entry, "name")) or \
            plain_name(os.path.splitext(os.path.basename(program.exe))[0]) or program.key
        program.arguments, program.envs = run_settings(entry, account, program.name)
        program.icon = text_of(entry, "icon")


# --- the packaged configuration --------------------------------------------------------

def read_config_file(prefix):
    """The bottle's own configuration file, when the backend could not be asked: JSON, or
    YAML where Python's YAML module is installed; {} when it cannot be read."""
    try:
        text = safefiles.read_below(prefix, CONFIG_NAME, MAX_JSON_BYTES).decode("utf-8")
    except (OSError, UnicodeDecodeError):
        return {}
    try:
        value = json.loads(text)
    except ValueError:
        try:
            import yaml
            value = yaml.safe_load(text)
        except Exception:  # no YAML module, or a file it cannot read
            return {}
    return value if isinstance(value, dict) else {}


class Relocator:
    """Turns the absolute paths of the packager's machine in configuration values into
    paths relative to the installed prefix: a path in the bottle becomes its path inside
    the prefix, a path in a folder copied into drive C: its path there. A value that names
    some other place of the packager's home means nothing on another machine and is
    emptied. Other values (Windows paths, system paths, settings) stay as they are, but
    for the packager's name in user folder paths (see Account)."""

    def __init__(self, prefix, copies, account):
        self.account = account
        self.places = []  # (folder on this machine, its path inside the prefix)
        for folder, inside in [(prefix, "")] + [(source, os.path.join("drive_c", name))
                                                for name, source in copies.items()]:
            for form in {os.path.normpath(os.path.abspath(folder)), os.path.realpath(folder)}:
                self.places.append((form, inside))
        # The longest folder first: a copied folder may lie in the bottle's.
        self.places.sort(key=lambda place: len(place[0]), reverse=True)
        home = os.path.expanduser("~")
        self.homes = {h for h in (os.path.normpath(home), os.path.realpath(home)) if h not in ("", "/")}

    def path(self, text):
        if not text.startswith("/"):
            return None
        normal = os.path.normpath(text)
        for folder, inside in self.places:
            if normal == folder or normal.startswith(folder.rstrip("/") + "/"):
                rest = os.path.relpath(normal, folder)
                joined = os.path.normpath(os.path.join(inside, rest)) if inside else rest
                return joined
        return None

    def value(self, value):
        if isinstance(value, dict):
            return {key: self.value(item) for key, item in value.items()}
        if isinstance(value, list):
            return [self.value(item) for item in value]
        if not isinstance(value, str):
            return value
        moved = self.path(value)
        if moved is not None:
            return self.account.staged_path(moved)
        if any(home + "/" in value or value == home for home in self.homes) or self.account.names_home(value):
            return ""
        return self.account.neutral(value)


def packaged_config(config, prefix, copies, programs, account):
    """The configuration that goes into the package: the backend's "Path" dropped, every
    path relative to the installed prefix, a packaged program's icon the one shipped."""
    config = dict(config)
    config.pop("Path", None)
    packaged = Relocator(prefix, copies, account).value(config)
    entries = packaged.get("External_Programs")
    if isinstance(entries, dict):
        for program in programs:
            entry = entries.get(program.uuid)
            if isinstance(entry, dict) and program.shipped_icon:
                # The icons folder lies beside the prefix.
                entry["icon"] = os.path.join(os.pardir, "icons", os.path.basename(program.shipped_icon))
    return packaged


def extract_icon(exe, folder, name):
    """The program's icon taken from its executable as a PNG in folder, or ""."""
    tool = os.path.join(HERE, os.pardir, "scripts", "icon_extractor.py")
    try:
        result = subprocess.run([sys.executable, tool, "--no-convert", exe, name, folder],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, check=False, timeout=60)
    except (OSError, subprocess.SubprocessError) as error:
        log("no icon taken from %s: %s" % (exe, error))
        return ""
    target = os.path.join(folder, name)
    if result.returncode != 0 or not os.path.isfile(target):
        text = result.stdout.decode("utf-8", "replace").strip()
        log("no icon in %s%s" % (exe, ": " + text if text else ""))
        return ""
    return target


def put(path, data, mode=0o644):
    """Writes a new file of the package tree (a folder the packager made for itself)."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, mode)
    try:
        os.fchmod(fd, mode)
        view = memoryview(data.encode("utf-8") if isinstance(data, str) else data)
        while view:
            view = view[os.write(fd, view):]
    finally:
        os.close(fd)


def shipped_file(name, limit):
    """The bytes of a file of the share folder the program is installed with."""
    return safefiles.read_below(os.path.normpath(os.path.join(HERE, os.pardir)), name, limit,
                                own=False, one_link=False)


def default_icon(program, icons):
    """The picture the library shows for a program without an icon of its own, copied into
    the package's icons folder for it, or "" when it cannot be."""
    target = os.path.join(icons, program.key + ".svg")
    try:
        put(target, shipped_file("icons/zel_app_default_icon.svg", MAX_DEFAULT_ICON_BYTES))
    except OSError as error:
        log("the default icon is not taken: %s" % error)
        return ""
    log("%s has no icon of its own: the package shows the default one" % program.name)
    return target


# --- staging ----------------------------------------------------------------------------

class Stager:
    """Copies files into the package tree with modes that every user can read: folders
    0755, files 0644 or 0755 when any execute bit was set. The tree being copied (the
    bottle, or a folder packaged with a program) is walked through folder descriptors, as
    the shared module walks what a program may have changed meanwhile: no link is followed,
    and a folder swapped for a link is not entered. A link that stays inside the tree is
    copied as a relative link, one that leads out of it is left out with a message. A file
    with more than one name (a hard link to a file elsewhere) is left out with a message,
    and so is, in the bottle, a file of another user; other special files are left out.
    Entries named in renamed go under another name, or are left out when it is None.

    A file that is mostly holes is staged with its holes. The package itself holds such a
    file at its full length: dpkg-deb's tar writes the holes as zeros (which xz shrinks to
    almost nothing) and dpkg writes them out when it installs the package; its
    Installed-Size counts them."""

    def __init__(self, total, renamed=None):
        self.total = max(total, 1)
        self.done = 0
        self.reported = 0.0
        self.renamed = renamed or {}
        self.root = ""          # the real path of the tree being copied
        self.own = True         # its files must be the user's own

    def copy_file(self, src, target):
        """Copies the file open at descriptor src (and closes it) to target."""
        try:
            mode = os.fstat(src).st_mode
            dst = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
            try:
                size = safefiles.copy_data(src, dst)
                os.fchmod(dst, 0o755 if mode & 0o111 else 0o644)
            finally:
                os.close(dst)
        finally:
            os.close(src)
        self.done += size
        fraction = 0.05 + 0.45 * self.done / self.total
        if fraction - self.reported >= 0.01:
            self.reported = fraction
            progress(fraction)

    def copy(self, source, target, skipped=(), own=True):
        """Copies the file or folder source, the root of what its links may reach; with
        own, a file of another user in it is left out."""
        self.root = os.path.realpath(source)
        self.own = own
        if os.path.isdir(source):
            top = safefiles.open_folder(source, follow=True, own=own)
            try:
                self.copy_tree(top, source, target, skipped)
            finally:
                os.close(top)
            return
        try:
            src = safefiles.open_file(source, own=own)
        except safefiles.Refused as error:
            raise Failure("cannot package %s: %s" % (source, error))
        self.copy_file(src, target)

    def copy_link(self, source, name, dir_fd, target):
        """Copies the link source, named name in the folder open at dir_fd, when it leads
        to a place inside the tree being copied."""
        shown = os.path.relpath(source, self.root)
        try:
            resolved = os.path.realpath(os.path.join(os.path.dirname(source), os.readlink(name, dir_fd=dir_fd)))
            folder = os.path.realpath(os.path.dirname(source))
        except OSError as error:    # no longer a link, or a link changed meanwhile
            log("Left out the link %s: %s" % (shown, error.strerror))
            return
        if not is_inside(self.root, resolved) or resolved == self.root:
            log("Left out the link %s: it leads out of %s" % (shown, os.path.basename(self.root)))
            return
        os.symlink(os.path.relpath(resolved, folder), target)

    def copy_tree(self, top, source, target, skipped=()):
        """Copies what the folder open at descriptor top (at the path source) holds."""
        os.makedirs(target, exist_ok=True)
        os.chmod(target, 0o755)  # safe-files: a folder of our own staging tree
        targets = {"": target}

        def take(folder, name, _info):
            if not folder and name in skipped:
                return False
            if self.renamed.get(os.path.join(source, folder, name), name) is None:
                log("Left out %s" % os.path.join(folder, name))
                return False
            return True

        def left_out(path, error):
            log("Left out %s: %s" % (path, error))

        try:
            for folder, name, info, dir_fd in safefiles.walk(top, take, left_out, own=self.own):
                path = os.path.join(source, folder, name)
                staged = os.path.join(targets[folder], self.renamed.get(path, name))
                if stat.S_ISLNK(info.st_mode):
                    self.copy_link(path, name, dir_fd, staged)
                elif stat.S_ISDIR(info.st_mode):
                    try:
                        os.mkdir(staged, 0o755)
                    except FileExistsError:    # a folder renamed onto one of the same name
                        if os.path.islink(staged) or not os.path.isdir(staged):
                            raise
                    os.chmod(staged, 0o755)  # safe-files: a folder of our own staging tree
                    targets[os.path.join(folder, name)] = staged
                elif stat.S_ISREG(info.st_mode):
                    try:
                        src = safefiles.open_file(name, dir_fd=dir_fd, own=self.own)
                    except safefiles.Refused as error:
                        log("Left out %s: %s" % (os.path.join(folder, name), error))
                        continue
                    self.copy_file(src, staged)
        except safefiles.Refused as error:
            raise Failure("cannot package %s: %s" % (source, error))


def tree_size(path, skipped=(), own=True):
    """The bytes of the regular files in the file or folder path, walked as the stager
    walks it."""
    info = os.stat(path)
    if stat.S_ISREG(info.st_mode):
        return info.st_size
    if not stat.S_ISDIR(info.st_mode):
        return 0
    top = safefiles.open_folder(path, follow=True, own=own)
    try:
        return sum(item.st_size for _folder, _name, item, _fd
                   in safefiles.walk(top, lambda folder, name, _info: folder or name not in skipped, own=own)
                   if stat.S_ISREG(item.st_mode))
    except safefiles.Refused as error:
        raise Failure("cannot package %s: %s" % (path, error))
    finally:
        os.close(top)


def bottle_path(prefix, path):
    """The path inside the bottle (relative to it) of an absolute path, or None when the
    path does not lie in it."""
    if not path.startswith("/"):
        return None
    path = os.path.normpath(path)
    for folder in {os.path.normpath(os.path.abspath(prefix)), os.path.realpath(prefix)}:
        if path.startswith(folder.rstrip("/") + "/"):
            return os.path.relpath(path, folder)
    return None


def picture_size(data, suffix):
    """(width, height) of a PNG or XPM picture as its header tells, or None when the
    bytes are no picture of that kind."""
    if suffix == ".png":
        if len(data) < 24 or data[:8] != b"\x89PNG\r\n\x1a\n" or data[8:16] != b"\0\0\0\x0dIHDR":
            return None
        return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    if suffix == ".xpm":
        # "/* XPM */", then a C array whose first string holds the width, the height, the
        # number of colours and the characters a pixel takes.
        match = re.match(rb'\s*/\* XPM \*/[^"]*?\{\s*"\s*(\d{1,9})\s+(\d{1,9})\s+(\d{1,9})\s+(\d{1,9})[\s\d]*"',
                         data[:4096])
        if not match:
            return None
        width, height, colours, chars = (int(group) for group in match.groups())
        if not (0 < colours <= 65536 and 0 < chars <= 8):
            return None
        return width, height
    return None


def bottle_icon(prefix, path):
    """The bytes of a program's icon named in the bottle's configuration: a PNG or XPM
    picture in the bottle (reached from its folder without following a link) of at most
    MAX_ICON_SIDE pixels a side. Failure or OSError when the file is no such picture."""
    suffix = os.path.splitext(path)[1].lower()
    if suffix not in ICON_SUFFIXES:
        raise Failure("only PNG and XPM pictures are taken")
    relative = bottle_path(prefix, path)
    if relative is None:
        raise Failure("it lies outside the bottle")
    data = safefiles.read_below(prefix, relative, MAX_ICON_BYTES)
    size = picture_size(data, suffix)
    if size is None:
        raise Failure("it is no %s picture" % suffix[1:].upper())
    if not (0 < size[0] <= MAX_ICON_SIDE and 0 < size[1] <= MAX_ICON_SIDE):
        raise Failure("a picture of %dx%d pixels is larger than an icon" % size)
    return data


def desktop_value(text):
    """A string value of a desktop entry, escaped as the format asks."""
    return (text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")
            .replace("\r", "\\r"))


def control_text(info, arch, depends, installed_kib):
    lines = info.description.splitlines() or [info.app_name]
    synopsis = " ".join(lines[0].split()) or info.app_name
    body = []
    for line in lines[1:]:
        line = line.rstrip()
        body.append(" " + line if line.strip() else " .")
    return "".join([
        "Package: %s\n" % info.name,
        "Version: %s\n" % info.version,
        "Architecture: %s\n" % arch,
        "Maintainer: PELM Vexaria <kavlin-wine-builder@localhost>\n",
        "Installed-Size: %d\n" % installed_kib,
        "Depends: %s\n" % depends,
        "Section: otherosfs\n",
        "Priority: optional\n",
        "Description: %s\n" % synopsis,
    ] + [line + "\n" for line in body])


def neutral_registry(staged_prefix, account):
    """The registry files of the staged prefix without the packager's account. They are
    text (Wine writes other characters as escapes), read here as Latin-1 so that any byte
    comes back as it was."""
    top = safefiles.open_folder(staged_prefix)
    try:
        for name, info in safefiles.list_folder(top):
            if not name.endswith(".reg") or not stat.S_ISREG(info.st_mode):
                continue
            try:
                text = safefiles.read_file(name, MAX_REGISTRY_BYTES, dir_fd=top).decode("latin-1")
            except safefiles.Refused as error:
                raise Failure("the registry file %s cannot be packaged: %s" % (name, error))
            neutral = account.neutral(text)
            if neutral != text:
                safefiles.write_at(top, name, neutral.encode("latin-1"))
    finally:
        os.close(top)


def check_links(root, inside):
    """Fails when a link of the package tree leads out of the folder inside."""
    top = safefiles.open_folder(root)
    try:
        for folder, name, info, dir_fd in safefiles.walk(top):
            if not stat.S_ISLNK(info.st_mode):
                continue
            path = os.path.join(root, folder, name)
            target = os.path.normpath(os.path.join(root, folder, os.readlink(name, dir_fd=dir_fd)))
            if not is_inside(inside, target) or not is_inside(inside, path):
                raise Failure("the package would carry a link out of its bottle: %s"
                              % os.path.relpath(path, root))
    finally:
        os.close(top)


def check_staged_programs(staged_prefix, programs):
    """Fails when a program's executable did not reach the package tree as a file (its
    folder swapped for a link while the bottle was copied leaves it out)."""
    top = safefiles.open_folder(staged_prefix)
    try:
        for program in programs:
            try:
                os.close(safefiles.open_file_below(top, program.path))
            except OSError as error:
                raise Failure("the program file %s did not reach the package (%s): it changed while the "
                              "bottle was copied" % (program.exe, error.strerror or error))
    finally:
        os.close(top)


def stage(prefix, info, programs, root, config, account):
    """Stages the package tree in root; returns what dpkg-deb's control file needs beside
    the architecture: (Depends, Installed-Size in KiB)."""
    app_dir = os.path.join("opt", "apps", info.name)
    files = os.path.join(root, app_dir, "files")
    staged_prefix = os.path.join(files, "prefix")
    total = tree_size(prefix, SKIPPED_TOP_LEVEL)
    copied = {}
    for program in programs:
        if program.copy_from and program.copy_from not in copied.values():
            copied[program.path.split(os.sep)[1]] = program.copy_from
            total += tree_size(program.copy_from, own=False)
    users = os.path.join(prefix, "drive_c", "users")
    renamed = {os.path.join(users, name): None for name in account.others}
    if account.profile:
        renamed[os.path.join(users, account.profile)] = NEUTRAL_USER
    stager = Stager(total, renamed)

    log("Copying the bottle")
    stager.copy(prefix, staged_prefix, SKIPPED_TOP_LEVEL)
    neutral_registry(staged_prefix, account)
    for name, source in sorted(copied.items()):
        log("Copying %s to drive C:" % source)
        target = os.path.join(staged_prefix, "drive_c", name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        stager.copy(source, target, own=False)
    check_staged_programs(staged_prefix, programs)
    progress(0.5)

    log("Writing the launcher and the desktop entries")
    # The launcher reads what a user's copy of the bottle holds through the same module.
    put(os.path.join(files, "launcher.py"), shipped_file("service/packaged_launcher.py", MAX_JSON_BYTES), 0o755)
    put(os.path.join(files, "safefiles.py"), shipped_file("tools/safefiles.py", MAX_JSON_BYTES))
    arch = prefix_arch(prefix)
    # The launcher's first-start window is titled with the application's name.
    table = {"package": info.name, "version": info.version, "arch": arch, "profile": NEUTRAL_USER,
             "title": info.app_name, "programs": {}}
    icons = os.path.join(files, "icons")
    applications = os.path.join(root, "usr", "share", "applications")
    os.makedirs(icons, mode=0o755, exist_ok=True)
    os.makedirs(applications, mode=0o755, exist_ok=True)
    for program in programs:
        table["programs"][program.key] = {"name": program.name, "path": program.path,
                                          "arguments": program.arguments, "envs": program.envs}
        # A name of the icon theme only when not even the default picture could be shipped.
        icon = "application-x-executable"
        target = ""
        # The icon the library shows for the program, else the one in its executable.
        if program.icon:
            target = os.path.join(icons, program.key + os.path.splitext(program.icon)[1].lower())
            try:
                put(target, bottle_icon(prefix, program.icon))
            except (OSError, Failure) as error:
                log("the icon %s is not taken: %s" % (program.icon, error))
                target = ""
        if not target:
            target = extract_icon(os.path.join(staged_prefix, program.path), icons, program.key + ".png")
        if not target:
            target = default_icon(program, icons)
        if target:
            os.chmod(target, 0o644)  # safe-files: an icon we wrote into our own staging tree
            program.shipped_icon = target
            icon = "/" + os.path.relpath(target, root)
            table["programs"][program.key]["icon"] = os.path.relpath(target, files)
        entry = "".join([
            "[Desktop Entry]\n",
            "Type=Application\n",
            "Name=%s\n" % desktop_value(program.name),
            "Comment=%s\n" % desktop_value(info.app_name),
            "Exec=/%s/files/launcher.py %s\n" % (app_dir, program.key),
            "Icon=%s\n" % desktop_value(icon),
            "Categories=%s\n" % CATEGORIES.get(info.category, "Utility;"),
            "StartupWMClass=%s\n" % desktop_value(os.path.basename(program.path).lower()),
            "Terminal=false\n",
        ])
        put(os.path.join(applications, "%s.%s.desktop" % (info.name, program.key)), entry)
        log("Desktop entry: %s" % program.name)
    put(os.path.join(files, "programs.json"), json.dumps(table, indent=4, sort_keys=True))

    if config:
        # JSON is YAML as well: the backend reads the file as it reads its own.
        put(os.path.join(staged_prefix, CONFIG_NAME),
            json.dumps(packaged_config(config, prefix, copied, programs, account), indent=4, sort_keys=True) + "\n")
    else:
        log("the bottle's configuration could not be read: the package goes without it")

    check_links(root, staged_prefix)

    # Everything up to /opt/apps/PACKAGE is a plain folder of the system.
    for folder in ("opt", os.path.join("opt", "apps"), app_dir, os.path.join(app_dir, "files"),
                   "usr", os.path.join("usr", "share")):
        os.chmod(os.path.join(root, folder), 0o755)  # safe-files: a folder of our own staging tree

    control = os.path.join(root, "DEBIAN")
    os.makedirs(control, mode=0o755)
    # Before the package's files go, the shortcuts its first starts made go too.
    put(os.path.join(control, "prerm"), PRERM % {"launcher": "/%s/files/launcher.py" % app_dir}, 0o755)
    # Tk draws the window that shows the first start's progress.
    depends = "python3, python3-tk, wine, wine64" if arch != "win32" else "python3, python3-tk, wine"
    return depends, (stager.done + 1023) // 1024 + 16


# Run as root by dpkg before the package's files are removed: the launcher takes the
# shortcuts its first starts put on desktops away, each user's as that user.
PRERM = """#!/bin/sh
set -e
if [ "$1" = remove ]; then
    python3 -I -B %(launcher)s --package-removed || true
fi
exit 0
"""


# --- the run ----------------------------------------------------------------------------

def parse_args(argv):
    usage = "usage: bottles_packager.py PREFIX --savedir FOLDER [--choices-on-stdin]"
    if len(argv) not in (3, 4) or argv[1] != "--savedir" or not argv[0] or not argv[2]:
        raise Failure(usage)
    if len(argv) == 4 and argv[3] != "--choices-on-stdin":
        raise Failure(usage)
    return argv[0], argv[2], len(argv) == 4


def dpkg_deb_failure(returncode, output, savedir):
    """Why dpkg-deb did not build the package, as the user is told: a full disk as such."""
    if b"No space left on device" in output:
        return "there is not enough free disk space in %s for the package" % savedir
    return "dpkg-deb failed with exit code %d" % returncode


def build(argv):
    prefix, savedir, handed = parse_args(argv)
    progress(0.0)
    if not os.path.isdir(prefix):
        raise Failure("the bottle folder does not exist: %s" % prefix)
    if not os.path.isdir(savedir) or not os.access(savedir, os.W_OK):
        raise Failure("cannot write to the save folder: %s" % savedir)
    if handed:
        raw_info, sources = read_choices(sys.stdin.buffer)
    else:
        raw_info = read_json(prefix, os.path.join("pkgcfg", "pkginfo.json"))
        sources = read_json(prefix, os.path.join("pkgcfg", "pkgsrc.json"))
    info = PackageInfo(raw_info)
    log("Packaging %s as %s %s (%s)" % (info.app_name, info.name, info.version, ", ".join(info.arches)))
    programs = resolve_programs(prefix, sources, savedir, handed)
    account = Account(prefix)
    for program in programs:
        program.path = account.staged_path(program.path, strict=True)
    config = bottle_config(prefix) or read_config_file(prefix)
    name_programs(programs, {k: v for k, v in sources.items() if isinstance(v, dict)},
                  config_programs(config), account)
    progress(0.05)

    work = tempfile.mkdtemp(prefix=".%s_%s." % (info.name, info.version), dir=savedir)
    saved = []
    try:
        root = os.path.join(work, "root")
        os.mkdir(root, 0o755)
        depends, installed_kib = stage(prefix, info, programs, root, config, account)
        for number, arch in enumerate(info.arches):
            log("Building the package for %s" % arch)
            control = os.path.join(root, "DEBIAN", "control")
            if os.path.lexists(control):
                os.unlink(control)
            put(control, control_text(info, arch, depends, installed_kib))
            partial = os.path.join(work, "package.deb")
            # dpkg-deb's own output is log text; its progress is the step after staging.
            result = subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, partial],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, check=False)
            for line in result.stdout.decode("utf-8", "replace").splitlines():
                if line.strip():
                    log(line)
            if result.returncode != 0 or not os.path.isfile(partial):
                raise Failure(dpkg_deb_failure(result.returncode, result.stdout, savedir))
            target = os.path.join(savedir, info.file_name(arch))
            os.replace(partial, target)
            saved.append(target)
            progress(0.5 + 0.5 * (number + 1) / len(info.arches))
    except BaseException:
        # A run that fails leaves no package: none of the architectures built before.
        for target in saved:
            try:
                os.unlink(target)
            except OSError:
                pass
        raise
    finally:
        shutil.rmtree(work, ignore_errors=True)  # safe-files: our own mkdtemp staging folder
    for target in saved:
        if not os.path.isfile(target):
            raise Failure("the package was not written: %s" % target)
    progress(1.0)
    for target in saved:
        log("Package saved: %s" % target)
    return 0


def main():
    try:
        return build(sys.argv[1:])
    except Failure as error:
        print("bottles_packager: %s" % error, file=sys.stderr, flush=True)
    except OSError as error:
        if error.errno == errno.ENOSPC:
            print("bottles_packager: there is not enough free disk space for the package (%s)"
                  % (error.filename or error.strerror), file=sys.stderr, flush=True)
        else:
            print("bottles_packager: %s" % error, file=sys.stderr, flush=True)
    return 1


if __name__ == "__main__":
    sys.exit(main())
