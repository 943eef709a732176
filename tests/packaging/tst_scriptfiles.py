"""The shared module through which the shipped scripts read and copy files a Windows program
may have put in place (tools/safefiles.py), and the scripts on what a bottle can plant:

- the module on links, hard links, pipes, devices, sizes, walk bounds, folders of other
  users, and its atomic writer;
- the one rule for names and for a prefix's architecture, against the program's own cases;
- the package sources a bottle's own file names (outside paths, "..", a link, a planted
  swap) and what the packaging form hands over;
- the package's removal on its users' desktop shortcuts;
- the packager on one bottle holding a hard link to a secret, a link planted where a folder
  was, a pipe as system.reg and program icons that are no pictures, too large, or outside
  the bottle: one package, one row per planted thing;
- the packager's walk while a folder is swapped for a link to a secret folder again and
  again, many times over;
- the PE scripts and the launcher's readers handed a pipe or a device;
- the launcher and the process lister where the session has no bus: they start none.

Run by ctest in a fresh HOME with the build tree's share folder in
KAVLIN_WINE_BUILDER_SHARE_DIR.
"""

import contextlib
import errno
import importlib.util
import io
import json
import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

SHARE = os.environ.get("KAVLIN_WINE_BUILDER_SHARE_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "src", "share")
sys.path.insert(0, os.path.join(SHARE, "tools"))
sys.path.insert(0, os.path.join(SHARE, "service"))
sys.dont_write_bytecode = True

import safefiles  # noqa: E402
import launching  # noqa: E402
import winearch  # noqa: E402
from plainname import plain_name  # noqa: E402

# A script that hangs on a pipe is ended after this long, and the row fails.
HANG_SECONDS = 300
SECRET = b"SECRET-OF-THE-USER"


def load_packager():
    spec = importlib.util.spec_from_file_location("bottles_packager",
                                                  os.path.join(SHARE, "service", "bottles_packager.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def png(width, height):
    """A PNG picture of width x height grey pixels."""
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    rows = b"".join(b"\0" + b"\x80" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_header(width, height):
    """Only the start of a PNG that announces width x height pixels."""
    return b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)


XPM = b'/* XPM */\nstatic char *icon[] = {\n"2 2 1 1",\n"a c #ff0000",\n"aa",\n"aa"};\n'


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data)


def marked_processes(mark):
    """The command lines of the processes whose environment holds mark ("NAME=value"),
    each killed: none of them may outlive the run that started it."""
    left = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as handle:
                if mark.encode() not in handle.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as handle:
                left.append(handle.read().replace(b"\0", b" ").decode("utf-8", "replace"))
            os.kill(int(pid), signal.SIGKILL)
        except OSError:
            continue  # gone meanwhile, or another user's
    return left


def files_under(root):
    """Every regular file below root (links not followed)."""
    for folder, _dirs, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                yield path


class SafeFilesTest(unittest.TestCase):
    """One table of what open_file and read_file take and refuse, and the walk's bounds."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kwb-safefiles-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_open_file(self):
        write(self.path("plain"), b"plain text")
        write(self.path("secret"), SECRET)
        os.link(self.path("secret"), self.path("hard"))
        os.symlink(self.path("plain"), self.path("link"))
        os.mkfifo(self.path("fifo"))
        os.symlink(self.path("fifo"), self.path("fifo-link"))
        os.symlink("/dev/zero", self.path("device-link"))
        write(self.path("large"), b"x" * 2000)
        os.mkdir(self.path("folder"))
        # name, what the caller allows, the text read or the reason it is refused
        rows = [
            ("plain", {}, b"plain text"),
            ("link", {}, "is a symbolic link"),
            ("link", {"follow": True}, b"plain text"),
            ("hard", {}, "has 2 hard links"),
            ("hard", {"one_link": False}, SECRET),
            ("fifo", {}, "a named pipe"),
            ("fifo-link", {"follow": True}, "a named pipe"),
            ("device-link", {}, "is a symbolic link"),
            ("device-link", {"follow": True, "one_link": False, "own": False}, "a device"),
            ("large", {}, "larger than 1000 bytes"),
            ("folder", {}, "a folder"),
        ]
        for name, allowed, expected in rows:
            with self.subTest(name=name, allowed=allowed):
                if isinstance(expected, bytes):
                    self.assertEqual(safefiles.read_file(self.path(name), 1000, **allowed), expected)
                else:
                    with self.assertRaises(safefiles.Refused) as caught:
                        safefiles.read_file(self.path(name), 1000, **allowed)
                    self.assertIn(expected, str(caught.exception))

    def test_read_below_stays_in_its_folder(self):
        outside = self.path("outside")
        write(os.path.join(outside, "secret"), SECRET)
        write(self.path("top/real/file"), b"inside")
        os.symlink(outside, self.path("top/linked"))
        self.assertEqual(safefiles.read_below(self.path("top"), "real/file", 100), b"inside")
        for relative in ("linked/secret", "real/../../outside/secret"):
            with self.subTest(relative=relative), self.assertRaises(OSError):
                safefiles.read_below(self.path("top"), relative, 100)

    def test_walk_bounds(self):
        deep = self.path("tree/a/b/c/d")
        os.makedirs(deep)
        write(os.path.join(deep, "file"), b"x")
        os.symlink(self.path("tree/a"), self.path("tree/loop"))
        top = safefiles.open_folder(self.path("tree"))
        self.addCleanup(os.close, top)
        entries = [os.path.join(folder, name) for folder, name, _info, _fd in safefiles.walk(top)]
        self.assertEqual(entries, ["a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/file", "loop"])
        # rows: bounds, the reason the walk is refused
        for bounds, reason in (({"max_depth": 3}, "deeper than 3 folders"),
                               ({"max_entries": 4}, "more than 4 files and folders")):
            with self.subTest(bounds=bounds), self.assertRaises(safefiles.Refused) as caught:
                list(safefiles.walk(top, **bounds))
            self.assertIn(reason, str(caught.exception))

    def test_link_planted_again_and_again(self):
        """A program that puts its link back each time it is removed does not keep the
        folder maker going: it gives up after a few tries."""
        os.mkdir(self.path("bottle"))
        os.symlink(self.dir, self.path("bottle/logs"))
        removed = []
        real_unlink = os.unlink

        def unlink_and_plant_again(name, dir_fd=None):
            real_unlink(name, dir_fd=dir_fd)
            removed.append(name)
            os.symlink(self.dir, name, dir_fd=dir_fd)

        top = safefiles.open_folder(self.path("bottle"))
        self.addCleanup(os.close, top)
        safefiles.os.unlink = unlink_and_plant_again
        try:
            with self.assertRaises(safefiles.Refused) as caught:
                safefiles.open_folder_below(top, "logs", create=True)
        finally:
            safefiles.os.unlink = real_unlink
        self.assertEqual(caught.exception.errno, errno.ELOOP)
        self.assertEqual(len(removed), safefiles.MAX_FOLDER_TRIES)
        # Once the program stops, the folder is made.
        fd = safefiles.open_folder_below(top, "logs", create=True)
        os.close(fd)
        self.assertTrue(stat.S_ISDIR(os.lstat(self.path("bottle/logs")).st_mode))

    def test_scripts_given_a_pipe_or_a_device(self):
        """The PE scripts and the launcher's readers end at once, with nothing read, on a
        pipe (where the program or system.reg should be) or a device."""
        os.mkfifo(self.path("program.exe"))
        os.symlink(self.path("program.exe"), self.path("link.exe"))
        os.symlink("/dev/zero", self.path("zero.exe"))
        os.mkdir(self.path("prefix"))
        os.mkfifo(self.path("prefix/system.reg"))
        for name in ("program.exe", "link.exe", "zero.exe"):
            path = self.path(name)
            for command in ([os.path.join(SHARE, "tools", "pe_version_info.py"), path],
                            [os.path.join(SHARE, "scripts", "icon_extractor.py"), "--no-convert", path,
                             "icon.png", self.dir]):
                with self.subTest(name=name, script=os.path.basename(command[0])):
                    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, timeout=HANG_SECONDS)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(b"named pipe" if name != "zero.exe" else b"a device", result.stderr)
                    self.assertNotIn(b"Traceback", result.stderr)
            with self.subTest(name=name, reader="launching.pe_machine"):
                self.assertIsNone(launching.pe_machine(path))
        self.assertEqual(launching.prefix_arch(self.path("prefix")), "")


    def test_folders_of_another_user(self):
        """A folder of another user is neither entered by a walk nor opened below a folder,
        unless the caller takes such folders."""
        if os.geteuid() == 0:
            top_path = self.path("tree")
            os.makedirs(os.path.join(top_path, "foreign", "inner"))
            write(os.path.join(top_path, "foreign", "inner", "file"), b"x")
            write(os.path.join(top_path, "mine", "file"), b"x")
            os.chown(os.path.join(top_path, "foreign"), 65534, 65534)
            foreign, mine = "foreign", "mine"
        else:
            # Without root no folder can be given away: the system's own are another user's.
            top_path, foreign, mine = "/usr", "share", None
        top = safefiles.open_folder(top_path, follow=True, own=False)
        self.addCleanup(os.close, top)
        left = []
        entries = [os.path.join(folder, name) for folder, name, _info, _fd
                   in safefiles.walk(top, left_out=lambda path, error: left.append((path, str(error))))]
        self.assertIn((foreign, "it is a folder of another user"), left)
        self.assertFalse([entry for entry in entries if entry.startswith(foreign + "/")])
        if mine:
            self.assertIn("mine/file", entries)
        taken = [os.path.join(folder, name) for folder, name, _info, _fd in safefiles.walk(top, own=False)
                 if folder.startswith(foreign)]
        self.assertTrue(taken)
        with self.assertRaises(safefiles.Refused) as caught:
            safefiles.open_folder_below(top, foreign)
        self.assertIn("another user", str(caught.exception))

    def test_write_file(self):
        """The atomic writer: what is at the target's name is replaced, never written
        through; the folders on the way are made, none reached through a link; a failure
        leaves the target as it was and nothing beside it."""
        top = self.path("top")
        os.makedirs(top)
        write(self.path("outside"), SECRET)
        rows = [
            # name, what is put there first, the mode the new file gets (None: the caller's)
            ("new", None, None),
            ("kept-mode", lambda p: (write(p, b"old"), os.chmod(p, 0o640)), 0o640),
            ("setuid-dropped", lambda p: (write(p, b"old"), os.chmod(p, 0o4755)), 0o755),
            ("link", lambda p: os.symlink(self.path("outside"), p), None),
            ("pipe", os.mkfifo, None),
            ("deep/er/file", None, None),
        ]
        for name, plant, mode in rows:
            with self.subTest(name=name):
                path = os.path.join(top, name)
                if plant:
                    plant(path)
                safefiles.write_file(top, name, b"new content")
                info = os.lstat(path)
                self.assertTrue(stat.S_ISREG(info.st_mode))
                with open(path, "rb") as handle:
                    self.assertEqual(handle.read(), b"new content")
                if mode is not None:
                    self.assertEqual(stat.S_IMODE(info.st_mode), mode)
                self.assertEqual(sorted(os.listdir(os.path.dirname(path))),
                                 sorted(n for n in os.listdir(os.path.dirname(path)) if "." not in n))
        with open(self.path("outside"), "rb") as handle:
            self.assertEqual(handle.read(), SECRET)
        # A link in place of a folder on the way is refused, not followed or replaced.
        os.symlink(self.dir, os.path.join(top, "linked"))
        with self.assertRaises(safefiles.Refused):
            safefiles.write_file(top, "linked/outside", b"x")
        with open(self.path("outside"), "rb") as handle:
            self.assertEqual(handle.read(), SECRET)
        # A failure (here the sync) reaches the caller; the target keeps its content.
        real_fsync = safefiles.os.fsync

        def failing_fsync(fd):
            raise OSError(errno.EIO, "input/output error")

        safefiles.os.fsync = failing_fsync
        try:
            with self.assertRaises(OSError):
                safefiles.write_file(top, "kept-mode", b"lost")
        finally:
            safefiles.os.fsync = real_fsync
        with open(os.path.join(top, "kept-mode"), "rb") as handle:
            self.assertEqual(handle.read(), b"new content")
        self.assertFalse([n for n in os.listdir(top) if n.startswith("kept-mode.")])


class RulesTest(unittest.TestCase):
    """The scripts' rules that the program has too: the same answers to the same cases."""

    def test_plain_name(self):
        rows = [
            ("Kavlin Console", "Kavlin Console"),
            ("photo\u202Egnp.exe", "photognp.exe"),
            ("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", "abcdef"),
            ("\u2066a\u2067b\u2068c\u2069", "abc"),
            ("a\u200Eb\u200Fc\u061Cd", "abcd"),
            ("Setup\nOK", "Setup OK"),
            ("A\r\n\tB", "A B"),
            ("A\u2028B\u2029C", "A B C"),
            ("a\u0001b\u007Fc\u0085d\u009Be", "a b c d e"),
            ("  \u202E \n Tool   Box \t", "Tool Box"),
            ("\u202E\n\u2066 ", ""),
            ("\u0645\u062B\u0627\u0644 \u4F8B", "\u0645\u062B\u0627\u0644 \u4F8B"),
            ("a\u200Bb\u200Cc\u200Dd\u2060e\uFEFFf\u00ADg", "abcdefg"),
            ("Tool\U000E0041\U000E007F", "Tool"),
            ("A\U0001F600B", "A\U0001F600B"),
            ("A\ud800B\udc00", "AB"),
            ("A\u00A0\u3000B", "A B"),
        ]
        for name, plain in rows:
            with self.subTest(name=name):
                self.assertEqual(plain_name(name), plain)

    def test_prefix_arch(self):
        prefix = tempfile.mkdtemp(prefix="kwb-arch-")
        self.addCleanup(shutil.rmtree, prefix)
        header = b"WINE REGISTRY Version 2\n;; All keys relative to \\Machine\n\n"
        rows = [
            ("64-bit", header + b"#arch=win64\n", "win64"),
            ("32-bit", header + b"#arch=win32\r\n", "win32"),
            ("something else", header + b"#arch=arm64\n", ""),
            ("no such line", header + b"[Software]\n", ""),
            ("past the first lines", b"\n" * 8 + b"#arch=win64\n", ""),
            ("a link to a 64-bit one", os.path.join(prefix, "real.reg"), ""),
            ("a named pipe", None, ""),
            ("none", False, ""),
        ]
        write(os.path.join(prefix, "real.reg"), header + b"#arch=win64\n")
        reg = os.path.join(prefix, "system.reg")
        for row, content, arch in rows:
            with self.subTest(row):
                if os.path.lexists(reg):
                    os.unlink(reg)
                if isinstance(content, bytes):
                    write(reg, content)
                elif isinstance(content, str):
                    os.symlink(content, reg)
                elif content is None:
                    os.mkfifo(reg)
                self.assertEqual(winearch.prefix_arch(prefix), arch)
                # The launcher asks the same function.
                self.assertEqual(launching.prefix_arch(prefix), arch)


class NoSessionBusTest(unittest.TestCase):
    """Where the session has no bus (no address, no bus in the runtime folder) but an X
    display, the scripts that ask the daemon report it unreachable, and no process they
    started outlives them: the D-Bus library would start a bus of its own for the display,
    which stays for hours. Such a process carries the run's environment."""

    def test_scripts_start_no_bus(self):
        if not os.environ.get("DISPLAY"):
            # As KWB_SKIP does for the C++ tests: a full run (KWB_REQUIRE_ALL=1) skips nothing.
            if os.environ.get("KWB_REQUIRE_ALL") == "1":
                self.fail("needs an X display (scripts/test-env.sh) (a full run skips nothing)")
            self.skipTest("needs an X display (scripts/test-env.sh)")
        runtime = tempfile.mkdtemp(prefix="kwb-nobus-")
        self.addCleanup(shutil.rmtree, runtime)
        env = {name: value for name, value in os.environ.items() if name != "DBUS_SESSION_BUS_ADDRESS"}
        env["XDG_RUNTIME_DIR"] = runtime
        rows = [
            # A program of a bottle: the bottle's configuration is asked for first.
            ("launcher", [os.path.join(SHARE, "service", "launcher.py"), "some bottle", "/bin/true"], {},
             1, b"", b"cannot reach the bottles service"),
            # A running program's uuid (its own): the daemon is asked which program it is.
            ("process lister", [os.path.join(SHARE, "service", "procs_list.py")],
             {"_ZEL_WINE_PROGRAM_UUID": "u-running"}, 0, b"{}\n", b"procs_list: "),
        ]
        for name, command, extra, code, output, message in rows:
            with self.subTest(script=name):
                mark = "KWB_TEST_NO_BUS_RUN=%d-%s" % (os.getpid(), name.replace(" ", "-"))
                key, _, value = mark.partition("=")
                result = subprocess.run(command, env=dict(env, **extra, **{key: value}),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=HANG_SECONDS)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(result.stdout, output)
                self.assertIn(message, result.stderr)
                self.assertNotIn(b"Traceback", result.stderr)
                self.assertEqual(marked_processes(mark), [])


class PackagerTest(unittest.TestCase):
    """The packager script on a bottle with things planted in it, and its walk raced."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="kwb-packager-", dir=os.path.expanduser("~"))
        cls.bottle = os.path.join(cls.home, "bottles", "Planted")
        cls.save = os.path.join(cls.home, "save")
        os.makedirs(cls.save)
        bottle = cls.bottle
        exe = os.path.join(bottle, "drive_c", "App", "app.exe")
        write(exe, b"MZ" + b"\0" * 200)
        write(os.path.join(bottle, "user.reg"), b"WINE REGISTRY Version 2\n")
        os.mkfifo(os.path.join(bottle, "system.reg"))
        # A secret of the user, hard-linked into the bottle; a folder of secrets, linked
        # where the bottle had a folder.
        write(os.path.join(cls.home, "secret.txt"), SECRET)
        os.link(os.path.join(cls.home, "secret.txt"), os.path.join(bottle, "drive_c", "zz.log"))
        write(os.path.join(cls.home, "private", "id_key"), SECRET)
        os.symlink(os.path.join(cls.home, "private"), os.path.join(bottle, "drive_c", "Saves"))
        # Icons: rows of the table below name them.
        icons = os.path.join(bottle, "drive_c", "icons")
        write(os.path.join(icons, "good.png"), png(32, 32))
        write(os.path.join(icons, "good.xpm"), XPM)
        write(os.path.join(icons, "text.png"), b"This is no picture.\n")
        write(os.path.join(icons, "huge.png"), png_header(20000, 20000))
        write(os.path.join(icons, "drawing.svg"), b'<svg xmlns="http://www.w3.org/2000/svg"/>')
        os.mkfifo(os.path.join(icons, "pipe.png"))
        os.symlink("/dev/zero", os.path.join(icons, "zero.png"))
        write(os.path.join(cls.home, "pictures", "outside.png"), png(32, 32))
        os.symlink(os.path.join(cls.home, "pictures"), os.path.join(icons, "linked"))
        os.link(os.path.join(cls.home, "pictures", "outside.png"), os.path.join(icons, "hard.png"))
        # key: (icon path, taken, why not)
        cls.icons = {
            "png": (os.path.join(icons, "good.png"), True, ""),
            "xpm": (os.path.join(icons, "good.xpm"), True, ""),
            "outside": (os.path.join(cls.home, "pictures", "outside.png"), False, "outside the bottle"),
            "throughlink": (os.path.join(icons, "linked", "outside.png"), False, "linked is a symbolic link"),
            "hardlink": (os.path.join(icons, "hard.png"), False, "2 hard links"),
            "text": (os.path.join(icons, "text.png"), False, "no PNG picture"),
            "huge": (os.path.join(icons, "huge.png"), False, "20000x20000 pixels"),
            "svg": (os.path.join(icons, "drawing.svg"), False, "only PNG and XPM"),
            "pipe": (os.path.join(icons, "pipe.png"), False, "a named pipe"),
            "device": (os.path.join(icons, "zero.png"), False, "symbolic link"),
        }
        programs = {key: {"name": "Program " + key, "path": exe, "icon": icon}
                    for key, (icon, _taken, _why) in cls.icons.items()}
        # A name with characters that reorder what is shown and a line break.
        programs["png"]["name"] = "Program\u202E\u2066 png\n"
        write(os.path.join(bottle, "bottle.yml"),
              json.dumps({"Name": "Planted", "External_Programs": programs}).encode())
        write(os.path.join(bottle, "pkgcfg", "pkginfo.json"), json.dumps(
            {"appname": "Plan\u202Eted\u200F", "pkgname": "com.kwbtest.planted", "pkgversion": "1.0",
             "pkgdesc": "Planted files", "category": "Game", "arch": ["amd64", "arm64"]}).encode())
        write(os.path.join(bottle, "pkgcfg", "pkgsrc.json"),
              json.dumps({key: {"path": exe} for key in cls.icons}).encode())

        # The backend is not asked: the packager reads the bottle's own configuration.
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
        cls.result = subprocess.run([os.path.join(SHARE, "service", "bottles_packager.py"), bottle,
                                  "--savedir", cls.save], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=HANG_SECONDS)
        cls.log = cls.result.stdout.decode("utf-8", "replace")
        cls.unpacked = os.path.join(cls.home, "unpacked")
        # Both architectures chosen: a package for each.
        cls.debs = sorted(name for name in os.listdir(cls.save) if name.endswith(".deb"))
        if cls.result.returncode == 0 and "com.kwbtest.planted_1.0_amd64.deb" in cls.debs:
            subprocess.run(["dpkg-deb", "-x", os.path.join(cls.save, "com.kwbtest.planted_1.0_amd64.deb"),
                            cls.unpacked], check=True)
        cls.files = os.path.join(cls.unpacked, "opt", "apps", "com.kwbtest.planted", "files")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home)

    def test_package_built(self):
        """A pipe as system.reg does not hold the packager up: it ends, with the package."""
        self.assertEqual(self.result.returncode, 0, self.log + self.result.stderr.decode("utf-8", "replace"))
        self.assertEqual(self.debs, ["com.kwbtest.planted_1.0_amd64.deb", "com.kwbtest.planted_1.0_arm64.deb"])
        self.assertTrue(os.path.isfile(os.path.join(self.files, "prefix", "drive_c", "App", "app.exe")))
        self.assertFalse(os.path.lexists(os.path.join(self.files, "prefix", "system.reg")))
        with open(os.path.join(self.files, "programs.json"), encoding="utf-8") as handle:
            self.assertEqual(json.load(handle)["arch"], "")

    def test_names_shown_plain(self):
        """Names from the bottle and the form show as what they are: in the desktop entry,
        the launcher's table and the first start's window title."""
        with open(os.path.join(self.unpacked, "usr", "share", "applications", "com.kwbtest.planted.png.desktop"),
                  encoding="utf-8") as handle:
            entry = handle.read()
        self.assertIn("\nName=Program png\n", entry)
        self.assertIn("\nComment=Planted\n", entry)
        with open(os.path.join(self.files, "programs.json"), encoding="utf-8") as handle:
            table = json.load(handle)
        self.assertEqual(table["title"], "Planted")
        self.assertEqual(table["programs"]["png"]["name"], "Program png")

    def test_nothing_of_the_user_is_packaged(self):
        self.assertTrue(os.path.isdir(self.files))
        rows = [("hard-linked secret", "drive_c/zz.log", "Left out drive_c/zz.log: it has 2 hard links"),
                ("link where a folder was", "drive_c/Saves", "Left out the link drive_c/Saves")]
        for row, path, message in rows:
            with self.subTest(row):
                self.assertFalse(os.path.lexists(os.path.join(self.files, "prefix", path)))
                self.assertIn(message, self.log)
        for path in files_under(self.unpacked):
            with open(path, "rb") as handle:
                self.assertNotIn(SECRET, handle.read(), path)

    def test_icons(self):
        self.assertTrue(os.path.isdir(self.files))
        for key, (icon, taken, why) in self.icons.items():
            with self.subTest(key):
                entry = os.path.join(self.unpacked, "usr", "share", "applications",
                                     "com.kwbtest.planted.%s.desktop" % key)
                with open(entry, encoding="utf-8") as handle:
                    text = handle.read()
                shipped = os.path.join(self.files, "icons", key + os.path.splitext(icon)[1].lower())
                if taken:
                    self.assertIn("\nIcon=/opt/apps/com.kwbtest.planted/files/icons/%s\n"
                                  % os.path.basename(shipped), text)
                    with open(icon, "rb") as original, open(shipped, "rb") as copy:
                        self.assertEqual(copy.read(), original.read())
                else:
                    # The executable has no icon either: the program's default picture
                    # stands in, never the planted file.
                    fallback = os.path.join(self.files, "icons", key + ".svg")
                    self.assertIn("\nIcon=/opt/apps/com.kwbtest.planted/files/icons/%s.svg\n" % key, text)
                    with open(os.path.join(SHARE, "icons", "zel_app_default_icon.svg"), "rb") as default, \
                            open(fallback, "rb") as copy:
                        self.assertEqual(copy.read(), default.read())
                    if shipped != fallback:
                        self.assertFalse(os.path.lexists(shipped))
                    self.assertIn("the icon %s is not taken: " % icon, self.log)
                    line = next(line for line in self.log.splitlines()
                                if line.startswith("the icon %s is not taken: " % icon))
                    self.assertIn(why, line)

    def test_dpkg_deb_failure_named(self):
        """dpkg-deb failing on a full disk is told as a full disk; any other failure by its
        exit code. Either way no package is left."""
        rows = [("full disk", "dpkg-deb (subprocess): compressing tar member: lzma write error: "
                 "No space left on device", "there is not enough free disk space in %s for the package"),
                ("other", "dpkg-deb: error: something else", "dpkg-deb failed with exit code 2")]
        for row, output, message in rows:
            with self.subTest(row):
                work = tempfile.mkdtemp(dir=self.home)
                fake = os.path.join(work, "bin", "dpkg-deb")
                write(fake, ("#!/bin/sh\necho '%s'\nexit 2\n" % output).encode())
                os.chmod(fake, 0o755)
                save = os.path.join(work, "save")
                os.makedirs(save)
                env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent",
                           PATH=os.path.dirname(fake) + os.pathsep + os.environ.get("PATH", ""))
                result = subprocess.run([os.path.join(SHARE, "service", "bottles_packager.py"), self.bottle,
                                         "--savedir", save], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=HANG_SECONDS)
                self.assertEqual(result.returncode, 1)
                self.assertIn("bottles_packager: " + (message % save if "%s" in message else message),
                              result.stderr.decode("utf-8", "replace"))
                self.assertEqual(os.listdir(save), [])

    def test_swapped_folder_during_the_walk(self):
        """Folders of a bottle swapped with links to a folder of secrets, again and again,
        while the stager copies the bottle: nothing of the secrets is ever copied."""
        packager = load_packager()
        bottle = os.path.join(self.home, "raced")
        secrets = os.path.join(self.home, "secrets")
        write(os.path.join(secrets, "id_key"), SECRET)
        pairs = 16
        for i in range(pairs):
            for k in range(4):
                write(os.path.join(bottle, "drive_c", "data%d" % i, "sub%d" % k, "file"), b"game data")
            write(os.path.join(bottle, "drive_c", "data%d" % i, "id_key"), b"not the key")
            os.symlink(secrets, os.path.join(bottle, "drive_c", "decoy%d" % i))
        swapper = subprocess.Popen([sys.executable, "-c", SWAPPER, os.path.join(bottle, "drive_c"), str(pairs)],
                                   stdout=subprocess.PIPE)
        try:
            self.assertEqual(swapper.stdout.readline().strip(), b"swapping")
            copied = 0
            for iteration in range(100):
                staged = os.path.join(self.home, "staged")
                try:
                    with contextlib.redirect_stdout(io.StringIO()):
                        packager.Stager(1).copy(bottle, staged)
                    copied += 1
                except OSError:
                    pass    # a file gone while it was copied fails the run, which leaks nothing
                for path in files_under(staged):
                    with open(path, "rb") as handle:
                        self.assertNotIn(SECRET, handle.read(), "iteration %d: %s" % (iteration, path))
                shutil.rmtree(staged)
        finally:
            swapper.send_signal(signal.SIGTERM)
            swaps = int(swapper.communicate(timeout=HANG_SECONDS)[0].strip() or 0)
        self.assertGreater(swaps, 0)
        self.assertGreater(copied, 0)


    def test_stopped_while_dpkg_deb_runs(self):
        """The packager ended by a signal while dpkg-deb builds the package (the packaging
        dialog closed, a kill, Ctrl+C, the terminal gone): it ends dpkg-deb with the
        processes that one started, leaves nothing in the save folder, and dies of the
        signal. A stand-in dpkg-deb writes a part of the package and starts a process of its
        own, as the real one starts tar and its compressor."""
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(signum).name):
                work = tempfile.mkdtemp(dir=self.home)
                fake = os.path.join(work, "bin", "dpkg-deb")
                ready = os.path.join(work, "ready")
                write(fake, ("#!/bin/sh\nprintf 'part of a package' > \"$5\"\nsleep 3600 &\n"
                             ": > '%s'\nwait\n" % ready).encode())
                os.chmod(fake, 0o755)
                save = os.path.join(work, "save")
                os.makedirs(save)
                mark = "KWB_TEST_STOPPED_PACKAGER=%d-%d" % (os.getpid(), signum)
                key, _, value = mark.partition("=")
                env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent",
                           PATH=os.path.dirname(fake) + os.pathsep + os.environ.get("PATH", ""),
                           **{key: value})
                # Started as from a terminal or the program: the signal is not ignored (a
                # background job of a shell starts with SIGINT ignored, which the packager keeps).
                packager = subprocess.Popen([os.path.join(SHARE, "service", "bottles_packager.py"), self.bottle,
                                             "--savedir", save], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            preexec_fn=lambda: signal.signal(signum, signal.SIG_DFL))
                self.addCleanup(marked_processes, mark)
                with packager:
                    # The run may end before dpkg-deb starts only by failing: that fails at once.
                    deadline = time.monotonic() + HANG_SECONDS
                    while not os.path.exists(ready):
                        if packager.poll() is not None:
                            self.fail("the packager ended before dpkg-deb ran: %s"
                                      % packager.stderr.read().decode("utf-8", "replace"))
                        if time.monotonic() > deadline:
                            self.fail("dpkg-deb was not started within %d s; left: %s"
                                      % (HANG_SECONDS, marked_processes(mark)))
                        time.sleep(0.05)
                    self.assertTrue(os.listdir(save))
                    packager.send_signal(signum)
                    try:
                        out, err = packager.communicate(timeout=HANG_SECONDS)
                    except subprocess.TimeoutExpired:
                        # Ended here, with what it started, so that the failure is told
                        # rather than waited for when the packager is closed.
                        left = marked_processes(mark)
                        packager.communicate()
                        self.fail("the packager outlived %s by %d s; left: %s"
                                  % (signal.Signals(signum).name, HANG_SECONDS, left))
                self.assertEqual(packager.returncode, -signum, out + err)
                self.assertIn(b"bottles_packager: stopped by %s, no package was saved"
                              % signal.Signals(signum).name.encode(), err)
                self.assertNotIn(b"Traceback", err)
                self.assertEqual(marked_processes(mark), [])
                self.assertEqual(os.listdir(save), [])


class PackageSourcesTest(unittest.TestCase):
    """What the packager takes as a program's files: from the bottle's own selection file
    (which any program of the bottle can rewrite) only files inside the bottle, reached
    without a link; from the packaging form, what the user chose there."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="kwb-sources-", dir=os.path.expanduser("~"))
        cls.bottle = os.path.join(cls.home, "bottles", "Sources")
        cls.save = os.path.join(cls.home, "save")
        os.makedirs(cls.save)
        cls.exe = os.path.join(cls.bottle, "drive_c", "App", "app.exe")
        write(cls.exe, b"MZ" + b"\0" * 200)
        write(os.path.join(cls.bottle, "system.reg"), b"WINE REGISTRY Version 2\n#arch=win64\n")
        cls.ssh = os.path.join(cls.home, ".ssh")
        cls.key = os.path.join(cls.ssh, "id_key")
        write(cls.key, SECRET)
        cls.info = {"appname": "Sources", "pkgname": "com.kwbtest.sources", "pkgversion": "1.0",
                    "pkgdesc": "Package sources", "category": "Game", "arch": ["amd64"]}
        write(os.path.join(cls.bottle, "pkgcfg", "pkginfo.json"), json.dumps(cls.info).encode())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home)

    def set_sources(self, sources):
        write(os.path.join(self.bottle, "pkgcfg", "pkgsrc.json"), json.dumps(sources).encode())

    def package(self, choices=None):
        """Runs the packager (with choices handed over on its standard input when given):
        (exit code, error output, the packages made)."""
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
        command = [os.path.join(SHARE, "service", "bottles_packager.py"), self.bottle, "--savedir", self.save]
        result = subprocess.run(command + (["--choices-on-stdin"] if choices is not None else []), env=env,
                                input=json.dumps(choices).encode() if choices is not None else b"",
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=HANG_SECONDS)
        debs = [os.path.join(self.save, name) for name in os.listdir(self.save)]
        return result.returncode, result.stderr.decode("utf-8", "replace"), debs

    def assert_no_secret(self, deb):
        unpacked = tempfile.mkdtemp(dir=self.home)
        try:
            subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
            for path in files_under(unpacked):
                with open(path, "rb") as handle:
                    self.assertNotIn(SECRET, handle.read(), path)
            return sorted(os.path.relpath(p, unpacked) for p in files_under(unpacked))
        finally:
            shutil.rmtree(unpacked)

    def test_bottle_file_names_only_the_bottle(self):
        drive_c = os.path.join(self.bottle, "drive_c")
        keys = os.path.join(drive_c, "Keys")
        hard = os.path.join(drive_c, "key.exe")
        moved = os.path.join(self.bottle, "drive_c.real")

        def swap_drive_c():
            os.rename(drive_c, moved)
            os.symlink(self.ssh, drive_c)

        def restore_drive_c():
            os.unlink(drive_c)
            os.rename(moved, drive_c)

        # row, the program's entry, set up and undone around the run, the reason given
        rows = [
            ("outside file", {"path": self.key, "only_copy_exe": True}, None, None, "lies outside the bottle"),
            ("outside folder", {"path": self.key, "dir_to_package": self.ssh}, None, None, "lies outside the bottle"),
            ("..", {"path": os.path.join(drive_c, "..", "..", "..", ".ssh", "id_key")}, None, None,
             "not the absolute path of a program file"),
            ("relative path", {"path": "drive_c/App/app.exe"}, None, None, "not the absolute path"),
            ("link on the way", {"path": os.path.join(keys, "id_key")},
             lambda: os.symlink(self.ssh, keys), lambda: os.unlink(keys), "Keys is a symbolic link"),
            ("hard link to a secret", {"path": hard},
             lambda: os.link(self.key, hard), lambda: os.unlink(hard), "has 2 hard links"),
            ("drive_c swapped for a link", {"path": self.exe}, swap_drive_c, restore_drive_c,
             "drive_c is a symbolic link, not a folder"),
        ]
        for row, entry, plant, undo, reason in rows:
            with self.subTest(row):
                self.set_sources({"p1": {"path": self.exe}, "p2": entry})
                if plant:
                    plant()
                try:
                    code, errors, debs = self.package()
                finally:
                    if undo:
                        undo()
                self.assertEqual(code, 1, errors)
                self.assertIn(reason, errors)
                self.assertNotIn("Traceback", errors)
                self.assertEqual(debs, [])

    def test_planted_swap_after_the_check(self):
        """The program's folder swapped for a link to the secrets once it was checked, before
        the bottle is copied: the copy leaves the link out, and the run fails rather than
        build a package without the program (or with the secrets)."""
        packager = load_packager()
        app = os.path.dirname(self.exe)
        kept = app + ".real"
        checked = []
        real_check = packager.check_inside

        def check_then_swap(top, relative, what):
            real_check(top, relative, what)
            checked.append(relative)
            os.rename(app, kept)
            os.symlink(self.ssh, app)

        self.set_sources({"p1": {"path": self.exe}})
        packager.check_inside = check_then_swap
        previous = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent"
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                with self.assertRaises(packager.Failure) as caught:
                    packager.build([self.bottle, "--savedir", self.save])
        finally:
            packager.check_inside = real_check
            if previous is None:
                del os.environ["DBUS_SESSION_BUS_ADDRESS"]
            else:
                os.environ["DBUS_SESSION_BUS_ADDRESS"] = previous
            if os.path.islink(app):
                os.unlink(app)
                os.rename(kept, app)
        self.assertEqual(checked, ["drive_c/App/app.exe"])
        self.assertIn("did not reach the package", str(caught.exception))
        self.assertEqual(os.listdir(self.save), [])

    def test_choices_handed_over(self):
        """The form's choices on standard input win over the bottle's file, which a program
        rewrote to name the user's keys: only what the user chose is packaged."""
        self.set_sources({"p1": {"path": self.exe}, "p2": {"path": self.key, "dir_to_package": self.ssh},
                          "p3": {"path": self.key, "only_copy_exe": True}})
        code, errors, debs = self.package({"pkginfo": self.info, "pkgsrc": {"p1": {"path": self.exe}}})
        self.assertEqual(code, 0, errors)
        self.assertEqual([os.path.basename(deb) for deb in debs], ["com.kwbtest.sources_1.0_amd64.deb"])
        files = self.assert_no_secret(debs[0])
        os.unlink(debs[0])
        prefix = "opt/apps/com.kwbtest.sources/files/prefix/"
        self.assertEqual(sorted(f for f in files if f.startswith(prefix)),
                         [prefix + "drive_c/App/app.exe", prefix + "system.reg"])
        # Handed over, the choice is the user's: a program's executable alone from outside
        # the bottle is packaged (here the key stands for such a file).
        code, errors, debs = self.package({"pkginfo": self.info,
                                           "pkgsrc": {"p1": {"path": self.key, "only_copy_exe": True}}})
        self.assertEqual(code, 0, errors)
        self.assertTrue(any(f.endswith("drive_c/id_key") for f in
                            subprocess.run(["dpkg-deb", "-c", debs[0]], stdout=subprocess.PIPE,
                                           check=True).stdout.decode().splitlines()))
        os.unlink(debs[0])
        # What is handed over must be the form's objects.
        code, errors, debs = self.package({"pkgsrc": {}})
        self.assertEqual(code, 1)
        self.assertIn("hold no \"pkginfo\" and \"pkgsrc\" objects", errors)


class PackageRemovalTest(unittest.TestCase):
    """The removal of a package, for one user: the shortcuts its first start put on the
    desktop go when they are still the package's own; anything else there stays, and the
    user is told where the copy of the bottle stays."""

    def test_shortcuts_forgotten(self):
        spec = importlib.util.spec_from_file_location("packaged_launcher",
                                                      os.path.join(SHARE, "service", "packaged_launcher.py"))
        launcher = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(launcher)
        home = tempfile.mkdtemp(prefix="kwb-removal-", dir=os.path.expanduser("~"))
        self.addCleanup(shutil.rmtree, home)
        desktop = os.path.join(home, "Desktop")
        entry = b"[Desktop Entry]\nType=Application\nExec=/opt/apps/com.kwbtest.gone/files/launcher.py %s\n"
        entries = {"com.kwbtest.gone.%s.desktop" % key: entry % key.encode() for key in "abcdef"}
        same = os.path.join(home, "same.desktop")
        write(same, entries["com.kwbtest.gone.c.desktop"])
        write(os.path.join(home, "hard.desktop"), entries["com.kwbtest.gone.e.desktop"])
        # key, what is on the desktop under the entry's name, whether it goes
        rows = [
            ("a", lambda p: write(p, entries[os.path.basename(p)]), True),
            ("b", lambda p: write(p, entries[os.path.basename(p)] + b"Name=Mine\n"), False),
            ("c", lambda p: os.symlink(same, p), False),
            ("d", os.mkfifo, False),
            ("e", lambda p: os.link(os.path.join(home, "hard.desktop"), p), False),
            ("f", None, False),
        ]
        os.makedirs(desktop)
        for key, plant, _gone in rows:
            if plant:
                plant(os.path.join(desktop, "com.kwbtest.gone.%s.desktop" % key))
        copy = os.path.join(home, ".local", "share", "kavlin-wine-apps", "com.kwbtest.gone")
        os.makedirs(os.path.join(copy, "prefix"))
        saved = {name: os.environ.get(name) for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME")}
        os.environ["HOME"] = home
        os.environ.pop("XDG_CONFIG_HOME", None)
        os.environ.pop("XDG_DATA_HOME", None)
        output = io.StringIO()
        try:
            with contextlib.redirect_stdout(output):
                launcher.forget_shortcuts("com.kwbtest.gone", entries)
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
        for key, _plant, gone in rows:
            with self.subTest(key):
                path = os.path.join(desktop, "com.kwbtest.gone.%s.desktop" % key)
                if key == "f":
                    self.assertFalse(os.path.lexists(path))
                else:
                    self.assertEqual(not os.path.lexists(path), gone)
        with open(same, "rb") as handle:
            self.assertEqual(handle.read(), entries["com.kwbtest.gone.c.desktop"])
        self.assertIn("removed the shortcut %s" % os.path.join(desktop, "com.kwbtest.gone.a.desktop"),
                      output.getvalue())
        self.assertIn("stays in %s" % copy, output.getvalue())
        self.assertTrue(os.path.isdir(os.path.join(copy, "prefix")))


# Swaps drive_c/dataN with drive_c/decoyN (a link to the secrets) in a loop until ended, in
# one step where the file system can (renameat2 with RENAME_EXCHANGE), else by three
# renames; prints the number of swaps done when it ends.
SWAPPER = r"""
import ctypes, os, signal, sys
folder, pairs = sys.argv[1], int(sys.argv[2])
os.chdir(folder)
libc = ctypes.CDLL(None, use_errno=True)
done = 0
def end(*_):
    print(done, flush=True)
    os._exit(0)
signal.signal(signal.SIGTERM, end)
exchange = libc.renameat2(-100, b"data0", -100, b"decoy0", 2) == 0
if exchange:
    libc.renameat2(-100, b"data0", -100, b"decoy0", 2)
print("swapping", flush=True)
while True:
    for i in range(pairs):
        a, b = b"data%d" % i, b"decoy%d" % i
        if exchange:
            libc.renameat2(-100, a, -100, b, 2)
        else:
            os.rename(a, b"swap"); os.rename(b, a); os.rename(b"swap", b)
        done += 1
"""

if __name__ == "__main__":
    unittest.main(verbosity=2)
