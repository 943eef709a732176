"""The shared module through which the shipped scripts read and copy files a Windows program
may have put in place (tools/safefiles.py), and the scripts on what a bottle can plant:

- the module on links, hard links, pipes, devices, sizes and walk bounds;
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
import unittest
import zlib

SHARE = os.environ.get("KAVLIN_WINE_BUILDER_SHARE_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "src", "share")
sys.path.insert(0, os.path.join(SHARE, "tools"))
sys.path.insert(0, os.path.join(SHARE, "service"))
sys.dont_write_bytecode = True

import safefiles  # noqa: E402
import launching  # noqa: E402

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
                self.assertEqual(left, [])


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
        write(os.path.join(bottle, "bottle.yml"),
              json.dumps({"Name": "Planted", "External_Programs": programs}).encode())
        write(os.path.join(bottle, "pkgcfg", "pkginfo.json"), json.dumps(
            {"appname": "Planted", "pkgname": "com.kwbtest.planted", "pkgversion": "1.0",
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
        debs = [name for name in os.listdir(cls.save) if name.endswith(".deb")]
        if cls.result.returncode == 0 and len(debs) == 1:
            subprocess.run(["dpkg-deb", "-x", os.path.join(cls.save, debs[0]), cls.unpacked], check=True)
        cls.files = os.path.join(cls.unpacked, "opt", "apps", "com.kwbtest.planted", "files")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home)

    def test_package_built(self):
        """A pipe as system.reg does not hold the packager up: it ends, with the package."""
        self.assertEqual(self.result.returncode, 0, self.log + self.result.stderr.decode("utf-8", "replace"))
        self.assertTrue(os.path.isfile(os.path.join(self.files, "prefix", "drive_c", "App", "app.exe")))
        self.assertFalse(os.path.lexists(os.path.join(self.files, "prefix", "system.reg")))
        with open(os.path.join(self.files, "programs.json"), encoding="utf-8") as handle:
            self.assertEqual(json.load(handle)["arch"], "")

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
