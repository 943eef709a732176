#!/usr/bin/python3
"""Starts a program of a package built by PELM Vexaria.

    launcher.py PROGRAM [ARGS...]
    launcher.py --package-removed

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

The first start takes a while (a bottle holds hundreds of megabytes): it shows how far it
got in a small window, where Tk and a display are there, and always on standard error as
"::progress:: FRACTION" lines. Closing the window cancels it. The copy is made and
brought up to this machine's Wine beside its place and moved there in one step, so that
a cancelled or failed first start leaves nothing and a second start at the same time
never sees half a copy. Once the copy is in place, the package's desktop entries go on
the user's desktop, the shortcuts the package promises (a file of the same name already
there stays as it is).

--package-removed is run by the package's removal, as root, before its files go: for
every account whose home folder is its own, it takes away, as that account and within a
time bound, the shortcuts on its desktop that are still exactly the package's entries
(one the user changed stays, and so does anything but such a file), and says where that
user's copy of the bottle stays: it holds what the programs saved, which a removal of
the package does not delete.

Files a user or a program of the bottle can put in place (the user's folder settings,
the desktop, the copy) are read through safefiles, shipped beside this script.
"""

import json
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.realpath(__file__))
# The package's folder belongs to dpkg: a compiled copy of safefiles left there by a
# run as root (the removal's) would keep the folder from going with the package.
sys.dont_write_bytecode = True
# Beside this script in a package; in the tools folder of the program's share folder.
sys.path[0:0] = [HERE, os.path.normpath(os.path.join(HERE, os.pardir, "tools"))]
import safefiles  # noqa: E402

MAX_TABLE_BYTES = 8 * 1024 * 1024
MAX_REGISTRY_BYTES = 512 * 1024 * 1024
MAX_ENTRY_BYTES = 64 * 1024
# How long the removal gives one account's desktop (a home on a network share that
# stopped answering ends that account's part, not the removal).
FORGET_SECONDS = 30
MAX_ACCOUNTS = 10000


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
        top = safefiles.open_folder(prefix)
        try:
            for name, info in safefiles.list_folder(top):
                if not name.endswith(".reg") or not stat.S_ISREG(info.st_mode):
                    continue
                text = safefiles.read_file(name, MAX_REGISTRY_BYTES, dir_fd=top).decode("latin-1")
                safefiles.write_at(top, name, personal(text, profile, user).encode("latin-1"))
        finally:
            os.close(top)
    devices = os.path.join(prefix, "dosdevices")
    os.makedirs(devices, exist_ok=True)
    if not os.path.lexists(os.path.join(devices, "z:")):
        os.symlink("/", os.path.join(devices, "z:"))


# --- the first start ---------------------------------------------------------------------

# The share of the whole that copying the bottle takes; bringing it up to Wine is the rest.
COPIED = 0.85
COPY_CHUNK = 8 << 20


class Cancelled(Exception):
    pass


def note(message):
    print("launcher: %s" % message, file=sys.stderr, flush=True)


class Progress:
    """How far the first start got: set by the work, read by the window (from its own
    thread), and written to standard error as "::progress:: FRACTION" lines. A cancel
    asked for by the window ends the work at its next step."""

    def __init__(self):
        self.lock = threading.Lock()
        self.fraction = 0.0
        self.detail = ""
        self.busy = False   # how long the step takes is not known
        self.cancel = threading.Event()
        self.reported = -1.0

    def set(self, fraction, detail, busy=False):
        if self.cancel.is_set():
            raise Cancelled()
        with self.lock:
            self.fraction, self.detail, self.busy = fraction, detail, busy
        if fraction >= 1.0 or fraction - self.reported >= 0.01:
            self.reported = fraction
            print("::progress:: %.3f" % fraction, file=sys.stderr, flush=True)

    def finish(self):
        """The work is done: a cancel asked for now comes too late."""
        with self.lock:
            self.fraction, self.detail, self.busy = 1.0, "", False
        print("::progress:: 1.000", file=sys.stderr, flush=True)

    def state(self):
        with self.lock:
            return self.fraction, self.detail, self.busy


def tree_bytes(folder):
    total = 0
    for path, _dirs, files in os.walk(folder):  # safe-files: the package's installed prefix (root's, read-only)
        for name in files:
            try:
                info = os.lstat(os.path.join(path, name))
            except OSError:
                continue
            if stat.S_ISREG(info.st_mode):
                total += info.st_size
    return total


def copy_prefix(source, target, progress):
    """Copies the package's bottle to target, a new folder: links as links, files and
    folders as the user's own, with their execute bits."""
    total = max(tree_bytes(source), 1)
    megabytes = (total + (1 << 19)) >> 20
    done = 0

    def report():
        progress.set(COPIED * done / total, "Copying its files: %d of %d MB" % (done >> 20, megabytes))

    def copy_file(path, to, mode):
        nonlocal done
        source_fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
        try:
            target_fd = os.open(to, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                                0o755 if mode & 0o111 else 0o644)
            try:
                while True:
                    sent = os.sendfile(target_fd, source_fd, None, COPY_CHUNK)
                    if sent == 0:
                        break
                    done += sent
                    report()
            finally:
                os.close(target_fd)
        finally:
            os.close(source_fd)

    def copy_folder(path, to):
        os.mkdir(to, 0o755)
        with os.scandir(path) as entries:  # safe-files: the package's installed prefix (root's, read-only)
            for entry in sorted(entries, key=lambda e: e.name):
                inner = os.path.join(to, entry.name)
                info = entry.stat(follow_symlinks=False)
                if stat.S_ISLNK(info.st_mode):
                    os.symlink(os.readlink(entry.path), inner)
                elif stat.S_ISDIR(info.st_mode):
                    copy_folder(entry.path, inner)
                elif stat.S_ISREG(info.st_mode):
                    copy_file(entry.path, inner, info.st_mode)
                report()

    report()
    copy_folder(source, target)


def wineserver_of(loader):
    beside = os.path.join(os.path.dirname(loader), "wineserver")
    return beside if os.access(beside, os.X_OK) else shutil.which("wineserver") or ""


def stop_wine(prefix, loader):
    """Ends what Wine still runs in a copy that is given up."""
    server = wineserver_of(loader)
    if server:
        subprocess.run([server, "-k"], env=dict(os.environ, WINEPREFIX=prefix), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def wait_cancellable(command, env, progress):
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL)
    while True:
        try:
            process.wait(timeout=0.2)
            return
        except subprocess.TimeoutExpired:
            if progress.cancel.is_set():
                process.kill()
                process.wait()
                raise Cancelled()


def update_wine(prefix, loader, progress):
    """Brings the copy up to this machine's Wine once, without the Mono and Gecko installer
    questions that would otherwise block the first start. Wine runs it without a display:
    its own window ("The Wine configuration in ... is being updated") would name the
    copy's temporary place, and the window here tells the progress. Wine's processes of
    the update are let end, so that the program then starts with the display."""
    progress.set(COPIED, "Preparing Wine for it", busy=True)
    env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(WINEPREFIX=prefix, WINELOADER=loader, WINEDLLOVERRIDES="mscoree,mshtml=")
    wait_cancellable([loader, "wineboot", "--update"], env, progress)
    server = wineserver_of(loader)
    if server:
        wait_cancellable([server, "-w"], env, progress)


def user_prefix(package):
    return os.path.join(data_home(), "kavlin-wine-apps", package, "prefix")


def set_up(package, profile, user, loader, progress):
    """Makes the user's copy of the bottle (see the top of this file); True when this
    start made it, False when another start did meanwhile."""
    prefix = user_prefix(package)
    folder = os.path.dirname(prefix)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".prefix.", dir=folder)
    staged = os.path.join(work, "prefix")
    wine_ran = False
    try:
        copy_prefix(os.path.join(HERE, "prefix"), staged, progress)
        make_personal(staged, profile, user)
        wine_ran = True
        update_wine(staged, loader, progress)
        try:
            os.rename(staged, prefix)
            wine_ran = False
        except OSError:
            if not os.path.isdir(prefix):
                raise
            return False
    finally:
        if wine_ran:
            stop_wine(staged, loader)
        shutil.rmtree(work, ignore_errors=True)  # safe-files: our own mkdtemp folder made above
    progress.finish()
    return True


def png_size_within(path, most):
    """True for a PNG file whose header gives it at most most pixels a side: only such a
    picture is decoded for the window."""
    try:
        fd = safefiles.open_file(path, own=False, one_link=False)
        try:
            header = os.pread(fd, 24, 0)
        finally:
            os.close(fd)
    except OSError:
        return False
    if len(header) < 24 or not header.startswith(b"\x89PNG\r\n\x1a\n") or header[12:16] != b"IHDR":
        return False
    width, height = int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
    return 0 < width <= most and 0 < height <= most


class SetupWindow:
    """A small window with the first start's progress and a Cancel button (closing it or
    Escape cancels too); a failure stays in it until the user closes it. The work runs in a
    thread of its own while the window, in this one, follows it."""

    @staticmethod
    def open(title, heading, icon, progress):
        """The window, or None where there is no Tk or no display it can use."""
        if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
            return None
        try:
            import tkinter
            from tkinter import ttk
            root = tkinter.Tk(className="kavlin-wine-setup")
        except Exception as error:  # no Tk module, or a display it cannot open
            note("no window for the progress of the first start: %s" % error)
            return None
        return SetupWindow(root, tkinter, ttk, title, heading, icon, progress)

    def __init__(self, root, tkinter, ttk, title, heading, icon, progress):
        self.root = root
        self.progress = progress
        self.outcome = {}
        self.spinning = False
        root.title(title)
        root.resizable(False, False)
        frame = ttk.Frame(root, padding=(20, 16))
        frame.grid(row=0, column=0, sticky="nsew")
        self.picture = None
        if png_size_within(icon, 1024):
            try:
                picture = tkinter.PhotoImage(file=icon)
                root.iconphoto(True, picture)
                factor = -(-max(picture.width(), picture.height()) // 48)
                self.picture = picture.subsample(factor) if factor > 1 else picture
            except tkinter.TclError:
                self.picture = None
        if self.picture is not None:
            ttk.Label(frame, image=self.picture).grid(row=0, column=0, rowspan=3, sticky="n", padx=(0, 16))
        self.heading = ttk.Label(frame, text=heading, wraplength=360)
        self.heading.grid(row=0, column=1, sticky="w")
        self.bar = ttk.Progressbar(frame, length=360, maximum=1000, mode="determinate")
        self.bar.grid(row=1, column=1, sticky="ew", pady=(12, 6))
        self.detail = ttk.Label(frame, text="", wraplength=360)
        self.detail.grid(row=2, column=1, sticky="w")
        self.button = ttk.Button(frame, text="Cancel", command=self.cancel)
        self.button.grid(row=3, column=1, sticky="e", pady=(14, 0))
        root.protocol("WM_DELETE_WINDOW", self.cancel)
        root.bind("<Escape>", lambda _event: self.button.invoke())
        root.update_idletasks()
        width, height = root.winfo_reqwidth(), root.winfo_reqheight()
        root.geometry("+%d+%d" % (max(0, (root.winfo_screenwidth() - width) // 2),
                                  max(0, (root.winfo_screenheight() - height) // 3)))

    def cancel(self):
        self.progress.cancel.set()
        self.button.state(["disabled"])
        self.detail.configure(text="Cancelling")

    def follow(self, thread):
        if thread.is_alive():
            if not self.progress.cancel.is_set():
                fraction, detail, busy = self.progress.state()
                if busy and not self.spinning:
                    self.spinning = True
                    self.bar.configure(mode="indeterminate")
                    self.bar.start(20)
                elif not busy:
                    self.bar.configure(value=int(fraction * 1000))
                self.detail.configure(text=detail)
            self.root.after(100, self.follow, thread)
            return
        error = self.outcome.get("error")
        if error is None or isinstance(error, Cancelled):
            self.root.quit()
            return
        # The reason stays on screen until the user has read it.
        if self.spinning:
            self.bar.stop()
        self.bar.grid_remove()
        self.heading.configure(text="The first start could not be prepared")
        self.detail.configure(text=str(error))
        self.button.configure(text="Close", command=self.root.quit)
        self.button.state(["!disabled"])
        self.root.protocol("WM_DELETE_WINDOW", self.root.quit)

    def run(self, work):
        """Runs work in a thread while the window follows it; its result or its error."""
        def worker():
            try:
                self.outcome["value"] = work()
            except BaseException as error:  # handed to this thread, which reports it
                self.outcome["error"] = error

        thread = threading.Thread(target=worker, name="first-start", daemon=True)
        thread.start()
        self.follow(thread)
        self.root.mainloop()
        thread.join()
        self.root.destroy()
        if "error" in self.outcome:
            raise self.outcome["error"]
        return self.outcome["value"]


def first_start(table, key, profile, user, loader):
    """Sets the user's copy of the bottle up, showing how far it got; True when this start
    made it. A cancel or a failure ends the launcher."""
    program = table["programs"][key]
    name = program.get("name") if isinstance(program.get("name"), str) and program.get("name") else key
    title = table.get("title") if isinstance(table.get("title"), str) and table.get("title") else name
    icon = program.get("icon", "")
    icon = os.path.join(HERE, icon) if isinstance(icon, str) and icon and not os.path.isabs(icon) \
        and ".." not in icon.split("/") else ""
    progress = Progress()
    window = SetupWindow.open(title, "Setting up %s for its first start" % name, icon, progress)

    def work():
        return set_up(table["package"], profile, user, loader, progress)

    try:
        return window.run(work) if window else work()
    except Cancelled:
        fail("the first start of %s was cancelled" % name)
    except OSError as error:
        fail("the first start of %s could not be prepared: %s" % (name, error))
    return False


def desktop_folder():
    """The user's desktop folder: XDG_DESKTOP_DIR of the user's folder settings, else
    ~/Desktop."""
    home = os.path.expanduser("~")
    config = os.environ.get("XDG_CONFIG_HOME", "")
    config = config if os.path.isabs(config) else os.path.join(home, ".config")
    folder = os.path.join(home, "Desktop")
    try:
        # The user's own file, which a dotfile manager may link there: a link is followed,
        # a pipe or a file of someone else is not read.
        text = safefiles.read_below(config, "user-dirs.dirs", 64 * 1024, whole=False, follow=True,
                                    one_link=False).decode("utf-8")
    except (OSError, UnicodeDecodeError):
        text = ""
    for line in text.splitlines():
        match = re.match(r'^\s*XDG_DESKTOP_DIR\s*=\s*"([^"]*)"\s*$', line)
        if not match:
            continue
        value = match.group(1)
        if value == "$HOME":
            folder = home
        elif value.startswith("$HOME/"):
            folder = os.path.join(home, value[len("$HOME/"):])
        elif value.startswith("/"):
            folder = value
    return os.path.normpath(folder), os.path.normpath(home)


def make_shortcuts(package, programs):
    """Puts the desktop entries the package installs for its programs on the user's
    desktop. The entries lie where the package puts them, /usr/share/applications, seen
    from this script's folder /opt/apps/PACKAGE/files."""
    folder, home = desktop_folder()
    if folder == home:
        note("the desktop is the home folder: no shortcuts put on it")
        return
    entries = entries_folder()
    try:
        os.makedirs(folder, mode=0o755, exist_ok=True)
    except OSError as error:
        note("no shortcuts on the desktop: %s" % error)
        return
    for key in sorted(programs):
        name = "%s.%s.desktop" % (package, key)
        try:
            text = package_file(os.path.join(entries, name), MAX_ENTRY_BYTES)
            # Made anew, never through a link or over a file of the user's; executable,
            # as desktops want of a launcher they start.
            fd = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                         | os.O_CLOEXEC, 0o755)
        except FileExistsError:
            continue
        except OSError as error:
            note("no shortcut for %s on the desktop: %s" % (key, error))
            continue
        try:
            try:
                os.fchmod(fd, 0o755)
                view = memoryview(text)
                while view:
                    view = view[os.write(fd, view):]
            finally:
                os.close(fd)
        except OSError as error:
            # A shortcut cut short (a full disk) starts nothing: it goes again.
            note("no shortcut for %s on the desktop: %s" % (key, error))
            try:
                os.unlink(os.path.join(folder, name))
            except OSError:
                pass


def package_file(path, limit):
    """The bytes of a file the package installed (the system's, read-only to its users)."""
    return safefiles.read_file(path, limit, follow=True, own=False, one_link=False)


def entries_folder():
    return os.path.join(HERE, os.pardir, os.pardir, os.pardir, os.pardir, "usr", "share", "applications")


def forget_shortcuts(package, entries):
    """Takes the package's shortcuts away from this user's desktop: a file there named as
    one of the package's entries and still exactly its content (see the top of this file).
    Tells where this user's copy of the bottle stays."""
    folder, home = desktop_folder()
    if folder != home:
        try:
            desktop = safefiles.open_folder(folder, follow=True)
        except OSError:
            desktop = -1
        try:
            for name, content in sorted(entries.items()):
                if desktop < 0:
                    break
                try:
                    if safefiles.read_file(name, len(content), dir_fd=desktop) != content:
                        continue
                    os.unlink(name, dir_fd=desktop)
                    print("launcher: removed the shortcut %s" % os.path.join(folder, name), flush=True)
                except OSError:
                    continue    # none there, or something of the user's
        finally:
            if desktop >= 0:
                os.close(desktop)
    copy = os.path.dirname(user_prefix(package))
    try:
        if stat.S_ISDIR(os.lstat(copy).st_mode):
            print("launcher: the copy of %s made for %s stays in %s with what its programs saved there; "
                  "remove that folder to free its space" % (package, os.path.basename(home), copy), flush=True)
    except OSError:
        pass


def package_removed(package, programs):
    """The package is being removed (run as root by it): forget_shortcuts for every
    account whose home folder is its own, run as that account, each within
    FORGET_SECONDS; run by anyone else, for that user alone."""
    entries = {}
    for key in programs:
        name = "%s.%s.desktop" % (package, key)
        try:
            entries[name] = package_file(os.path.join(entries_folder(), name), MAX_ENTRY_BYTES)
        except OSError:
            continue
    if os.geteuid() != 0:
        forget_shortcuts(package, entries)
        return 0
    import pwd as accounts

    for number, account in enumerate(accounts.getpwall()):
        if number >= MAX_ACCOUNTS:
            break
        if not account.pw_dir.startswith("/"):
            continue
        sys.stdout.flush()
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                # Nothing of this account's is touched as root: the home folder is looked
                # at, and the desktop changed, by the account itself.
                signal.alarm(FORGET_SECONDS)
                os.setgroups([])
                os.setgid(account.pw_gid)
                os.setuid(account.pw_uid)
                info = os.stat(account.pw_dir)
                if stat.S_ISDIR(info.st_mode) and info.st_uid == account.pw_uid:
                    os.environ.clear()
                    os.environ.update(HOME=account.pw_dir, USER=account.pw_name, LOGNAME=account.pw_name)
                    forget_shortcuts(package, entries)
                code = 0
            except BaseException:
                pass
            finally:
                sys.stdout.flush()
                os._exit(code)
        os.waitpid(pid, 0)
    return 0


def main(argv):
    try:
        table = json.loads(package_file(os.path.join(HERE, "programs.json"), MAX_TABLE_BYTES).decode("utf-8"))
        package = table["package"]
        programs = table["programs"]
        if not isinstance(package, str) or not isinstance(programs, dict):
            raise TypeError("no package name or programs")
    except (OSError, ValueError, KeyError, TypeError) as error:
        fail("broken package: %s" % error)
    if "/" in package or package in ("", ".", ".."):
        fail("broken package: package name %r" % package)
    if argv[1:] == ["--package-removed"]:
        return package_removed(package, programs)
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
    loader = wine_loader(table.get("arch", ""))
    prefix = user_prefix(package)
    if not os.path.isdir(prefix) and first_start(table, argv[1], profile, user, loader):
        make_shortcuts(package, programs)
    if profile and user and os.path.isdir(os.path.join(prefix, "drive_c", "users", user)):
        path = personal(path, profile, user)
        arguments = [personal(a, profile, user) for a in arguments]
        envs = {k: personal(v, profile, user) for k, v in envs.items()}
    # As a run from the library: the program's environment under Wine's own settings.
    env = dict(os.environ)
    env.update(envs)
    env["WINEPREFIX"] = prefix
    env["WINELOADER"] = loader
    exe = os.path.join(prefix, path)
    if not os.path.isfile(exe):
        fail("program not found: %s" % exe)
    os.chdir(os.path.dirname(exe))
    os.execve(loader, [loader, exe] + arguments + argv[2:], env)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
