"""The work of the launcher script (launcher.py beside it), which starts a Windows program in a
bottle.

    launcher.py BOTTLE [--log-path FILE] [--cli] [--show-logs] [--wait] TARGET...
    launcher.py BOTTLE [OPTIONS...] -- PROGRAM [ARGS...]

Options:
    --log-path FILE     Wine's output goes to FILE (made afresh; at most its last 20 MiB)
    --cli               a console program: run it in a terminal window
    --show-logs         Wine's output also goes to standard error, as it arrives
    --wait              end only when the program has ended and all of its Wine
                        output has been passed on
    --status-fifo FILE  (the run in a console program's terminal) tells the script
                        that started the terminal that it runs, and the program's exit
                        code when it has ended, through that named pipe

TARGET is one of:
    --uuid UUID         the program registered under UUID in the bottle's configuration
    terminal            a terminal window set up for the bottle
    FILE.reg            a registry file, imported into the bottle
    PROGRAM [ARGS...]   a Unix path of an executable or a Windows program name
                        ("start.exe", "taskkill.exe", ...) with its arguments

Options end at the target: whatever follows it belongs to it. After "--" comes a program
and its own arguments, never an option nor another form of target (desktop entries that
start a program through this script with arguments someone else wrote put them there).

The bottle's prefix folder ("Path") and Wine build ("Runner") come from the backend
daemon, or from the desktop program, which hands over what it has just read from there
(KAVLIN_WINE_BOTTLE_CONFIG). Wine's own output goes to the log file (made afresh at every launch, and kept to
its last 10 to 20 MiB however much Wine writes), the
program's standard output passes straight through, and the script ends with the
program, returning its exit code. Nothing reaches a shell: every command is an
argument list.
"""

# Only what every launch needs is imported up front: the programs started through this
# script wait for its start-up. The rest is imported where it is used. The script runs
# isolated and without the site module ("-IS"): nothing of the user's Python set-up can
# change what it runs, and it starts sooner; the Python D-Bus module, which lives in the
# system's site folders, is only needed for buses the script's own client cannot reach.
import os
import sys

# The script itself, which a console program's terminal runs again.
ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "launcher.py")
# Files of the bottle are read through the shared module of the tools folder (safefiles).
sys.path.insert(1, os.path.normpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), os.pardir, "tools")))

SERVICE = "com.kavlin.KavlinWineLauncher"
BOTTLES_PATH = "/com/kavlin/Manager/Bottles"
BOTTLES_INTERFACE = "com.kavlin.Manager.Bottles"
DBUS_TIMEOUT_S = 60
# The bottle's configuration as the desktop program hands it over (given_bottle_config): a
# JSON object with the bottle's name under "bottle", its "Path" and "Runner", and for a run
# by uuid "External_Programs" with that program's entry.
BOTTLE_CONFIG_ENV = "KAVLIN_WINE_BOTTLE_CONFIG"

# The descriptor of a pipe on which the desktop program waits for word that Wine is
# started (one byte, written once its exec has succeeded), so that its own start does not
# compete with Wine's; a run without it is started the same way. Taken out of the
# environment and closed for everything the script starts.
WINE_START_FD_ENV = "KAVLIN_WINE_STARTED_FD"

# A script started ahead of its run and held ("launcher.py --held"): the desktop program
# starts it while it still decides on a run of a file, so that the interpreter's start
# and this module's loading overlap that decision. The run's arguments and environment
# then come through this descriptor (take_held_start); closed without a word, there is no
# run and the script ends at once.
HELD_START_FD = 4
HELD_OPTION = "--held"
# More than any run's arguments and environment (the kernel's own bound for a start is a
# quarter of the stack limit, 2 MiB by default).
HELD_START_LIMIT = 4 * 1024 * 1024

CONSOLE_MESSAGE = "This application is a console application, launch in terminal"
# A note, not a failure: the lines that begin with "launcher: " say why the script failed.
# The desktop program knows it by its first words ("No terminal program was found").
NO_TERMINAL_NOTE = "No terminal program was found: the console application runs without a window."
NO_TERMINAL_LOG_NOTE = ("No terminal program was found: the console application runs without a window, "
                        "and its output goes to a file beside its log.")
# How long a terminal that ended at once (one that hands its command to a server of its
# own) may take to start the run in it.
TERMINAL_START_S = 60

# Terminal emulators tried in turn, each with the option after which the command and its
# arguments follow.
TERMINALS = [
    ("kavlin-terminal", ["-e"]),
    ("x-terminal-emulator", ["-e"]),
    ("gnome-terminal", ["--"]),
    ("konsole", ["-e"]),
    ("xfce4-terminal", ["-x"]),
    ("xterm", ["-e"]),
]

USAGE = ("usage: launcher.py BOTTLE [--log-path FILE] [--cli] [--show-logs] [--wait] [--status-fifo FILE] "
         "(--uuid UUID | terminal | FILE.reg | PROGRAM [ARGS...] | -- PROGRAM [ARGS...])")

NO_32BIT_KERNEL = ("This is a 32-bit Windows program, and this computer's Linux kernel does not run "
                   "32-bit programs (IA-32 emulation is off). Only 64-bit Windows programs can run "
                   "here. To run 32-bit programs, start Linux with the boot option "
                   "\"ia32_emulation=1\" (or use a kernel built with IA-32 emulation).")
NO_32BIT_WINE = ("This is a 32-bit Windows program, and the 32-bit part of Wine is not installed. "
                 "Install it with \"dpkg --add-architecture i386 && apt-get update && "
                 "apt-get install wine32:i386\".")
EXIT_NO_32BIT = 3

# Programs that only serve the Wine of a bottle that is running (the process lister, the
# menu builder, the lister's stop): in a bottle whose Wine server has ended (its program
# was ended by force) Wine would start the whole bottle again for them, and what it starts
# stays up after the run. They are started only while the bottle's Wine runs; otherwise
# the script ends at once with 0.
SERVING_PROGRAMS = ("taskpeek.exe", "winemenubuilder.exe", "taskkill.exe")


# D-Bus errors that mean the service could not be reached at all (rather than that it
# does not know the bottle).
UNREACHABLE_ERRORS = ("org.freedesktop.DBus.Error.ServiceUnknown",
                      "org.freedesktop.DBus.Error.NoServer",
                      "org.freedesktop.DBus.Error.NoReply",
                      "org.freedesktop.DBus.Error.Disconnected",
                      "org.freedesktop.DBus.Error.FileNotFound")


def fail(message, code=1):
    """Ends the script with a message for the user and a non-zero exit code."""
    print("launcher: %s" % message, file=sys.stderr)
    sys.exit(code)


# --- command line ---------------------------------------------------------------------

class Options:
    def __init__(self):
        self.bottle = ""
        self.log_path = ""
        self.cli = False
        self.show_logs = False
        self.wait = False
        self.status_fifo = ""
        self.target = []
        # The target came after "--": a program and its own arguments, nothing else.
        self.program_only = False
        # A console program that runs without a terminal: its output goes to a file beside
        # the log (output_path), where the user can read it, rather than to whoever started
        # the script.
        self.output_to_log = False
        # The bottle's folder, once known: no link below it is followed to the log.
        self.prefix = ""


def parse_args(argv):
    if not argv:
        fail(USAGE, 2)
    opts = Options()
    opts.bottle = argv[0]
    rest = argv[1:]
    # Options come before the target; everything from the target on belongs to it, so an
    # executable's own "--" arguments are passed on untouched. After "--" no word is an
    # option.
    while rest:
        arg = rest[0]
        if arg == "--":
            opts.program_only = True
            rest = rest[1:]
            break
        if arg == "--log-path":
            if len(rest) < 2 or not rest[1]:
                fail("--log-path needs a file path", 2)
            opts.log_path = rest[1]
            rest = rest[2:]
        elif arg == "--cli":
            opts.cli = True
            rest = rest[1:]
        elif arg == "--show-logs":
            opts.show_logs = True
            rest = rest[1:]
        elif arg == "--wait":
            opts.wait = True
            rest = rest[1:]
        elif arg == "--status-fifo":
            if len(rest) < 2 or not rest[1]:
                fail("--status-fifo needs a file path", 2)
            opts.status_fifo = rest[1]
            rest = rest[2:]
        else:
            break
    if not rest:
        fail(USAGE, 2)
    if not opts.program_only and rest[0] == "--uuid" and len(rest) != 2:
        fail("--uuid needs exactly one program uuid", 2)
    opts.target = rest
    return opts


# --- the bottle -------------------------------------------------------------------------

class BusError(Exception):
    """An error reply of the bus or of the service: its D-Bus error name and message."""

    def __init__(self, name, message):
        super().__init__(message)
        self.name = name
        self.message = message


class BusUnsupported(Exception):
    """The session bus cannot be reached by the small client below (an address form it
    does not speak, or a bus that does not answer as expected before the call is sent)."""


def _unescape_address_value(value):
    """A value of a D-Bus address with its "%XX" escapes decoded."""
    parts = value.split("%")
    result = parts[0].encode("utf-8")
    for part in parts[1:]:
        try:
            result += bytes.fromhex(part[:2]) + part[2:].encode("utf-8")
        except ValueError:
            result += b"%" + part.encode("utf-8")
    return result


def _bus_socket_addresses(text):
    """The Unix socket addresses of a D-Bus address, in order ("unix:path=" and
    "unix:abstract=" entries; an abstract name starts with a NUL byte)."""
    result = []
    for entry in text.split(";"):
        transport, _, params = entry.partition(":")
        if transport != "unix":
            continue
        values = {}
        for pair in params.split(","):
            key, _, value = pair.partition("=")
            values[key] = _unescape_address_value(value)
        if values.get("path"):
            result.append(values["path"])
        elif values.get("abstract"):
            result.append(b"\0" + values["abstract"])
    return result


def _pad(data, boundary):
    return data + b"\0" * (-len(data) % boundary)


def _u32(value):
    return value.to_bytes(4, "little")


def _dbus_message(serial, destination, path, interface, member, text=None):
    """A little-endian METHOD_CALL message, with one string argument when text is given."""
    fields = b""
    for code, sig, value in ((1, b"o", path), (2, b"s", interface), (3, b"s", member),
                             (6, b"s", destination)) + (((8, b"g", "s"),) if text is not None else ()):
        raw = value.encode("utf-8")
        fields = _pad(fields, 8) + bytes((code, 1)) + sig + b"\0"
        if sig == b"g":
            fields += bytes((len(raw),)) + raw + b"\0"
        else:
            fields = _pad(fields, 4) + _u32(len(raw)) + raw + b"\0"
    body = b""
    if text is not None:
        raw = text.encode("utf-8")
        body = _u32(len(raw)) + raw + b"\0"
    header = b"l\x01\x00\x01" + _u32(len(body)) + _u32(serial) + _u32(len(fields)) + fields
    return _pad(header, 8) + body


def _dbus_read_reply(sock, serial):
    """The (type, error name, first string of the body) of the reply to serial."""
    buffer = b""

    def take(count):
        nonlocal buffer
        while len(buffer) < count:
            chunk = sock.recv(65536)
            if not chunk:
                raise BusError("org.freedesktop.DBus.Error.Disconnected", "the bus closed the connection")
            buffer += chunk
        data, buffer = buffer[:count], buffer[count:]
        return data

    while True:
        fixed = take(16)
        order = "little" if fixed[0:1] == b"l" else "big"

        def u32(data, at):
            return int.from_bytes(data[at:at + 4], order)

        kind = fixed[1]
        body_length = u32(fixed, 4)
        fields_length = u32(fixed, 12)
        if body_length > 64 * 1024 * 1024 or fields_length > 64 * 1024 * 1024:
            raise BusError("org.freedesktop.DBus.Error.Disconnected", "the bus sent an oversized message")
        header = fixed + take(fields_length + (-(16 + fields_length) % 8))
        body = take(body_length)
        reply_serial = None
        error_name = ""
        signature = ""
        pos = 16
        end = 16 + fields_length
        while pos < end:
            pos += -pos % 8
            if pos >= end:
                break
            code = header[pos]
            sig_length = header[pos + 1]
            sig = header[pos + 2:pos + 2 + sig_length]
            pos += 3 + sig_length
            if sig in (b"s", b"o"):
                pos += -pos % 4
                length = u32(header, pos)
                value = header[pos + 4:pos + 4 + length].decode("utf-8", "replace")
                pos += 5 + length
            elif sig == b"g":
                length = header[pos]
                value = header[pos + 1:pos + 1 + length].decode("ascii", "replace")
                pos += 2 + length
            elif sig == b"u":
                pos += -pos % 4
                value = u32(header, pos)
                pos += 4
            else:
                raise BusError("org.freedesktop.DBus.Error.Disconnected", "unexpected header field")
            if code == 4:
                error_name = value
            elif code == 5:
                reply_serial = value
            elif code == 8:
                signature = value
        if kind not in (2, 3) or reply_serial != serial:
            continue
        text = ""
        if signature[:1] == "s" and len(body) >= 4:
            length = u32(body, 0)
            text = body[4:4 + length].decode("utf-8", "replace")
        return kind, error_name, text


def bus_call_string(destination, path, interface, member, argument, timeout):
    """Calls a method that takes one string and returns one string, on the session bus,
    through a plain socket: the Python D-Bus module costs more to load than a launch
    spends on the call itself. BusUnsupported when this client cannot reach the bus;
    BusError for an error reply or a bus that fails after the call was sent."""
    # The C module: the "socket" module around it costs more to import than the call.
    import _socket

    from sessionbus import session_bus_address

    addresses = _bus_socket_addresses(session_bus_address() or "")
    if not addresses:
        raise BusUnsupported("no Unix socket address")
    sock = None
    for address in addresses:
        candidate = _socket.socket(_socket.AF_UNIX, _socket.SOCK_STREAM)
        candidate.settimeout(timeout)
        try:
            candidate.connect(address)
        except OSError:
            candidate.close()
            continue
        sock = candidate
        break
    if sock is None:
        raise BusUnsupported("cannot connect")
    try:
        try:
            uid = str(os.getuid()).encode("ascii").hex().encode("ascii")
            sock.sendall(b"\0AUTH EXTERNAL " + uid + b"\r\n")
            answer = b""
            while not answer.endswith(b"\r\n") and len(answer) < 4096:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                answer += chunk
            if not answer.startswith(b"OK "):
                raise BusUnsupported("authentication refused")
            # Hello and the call go out together; the bus answers them in order.
            sock.sendall(b"BEGIN\r\n"
                         + _dbus_message(1, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "Hello")
                         + _dbus_message(2, destination, path, interface, member, argument))
        except OSError as error:
            raise BusUnsupported(str(error))
        try:
            kind, error_name, text = _dbus_read_reply(sock, 2)
        except TimeoutError:
            raise BusError("org.freedesktop.DBus.Error.NoReply", "no reply within %d seconds" % timeout)
        except OSError as error:
            raise BusError("org.freedesktop.DBus.Error.Disconnected", str(error))
    finally:
        sock.close()
    if kind == 3:
        raise BusError(error_name, text)
    return text


def _bottle_config_text_by_module(bottle):
    """The daemon's answer through the Python D-Bus module, for buses the small client
    does not speak."""
    if sys.flags.no_site:
        import site

        site.main()
    from sessionbus import session_bus_address

    address = session_bus_address()
    if not address:
        raise BusError("org.freedesktop.DBus.Error.NoServer", "the session has no bus")
    try:
        import dbus
        import dbus.bus
    except ImportError:
        fail("the Python D-Bus module is missing (Debian package python3-dbus)")
    try:
        # The address is given: the library never starts a bus of its own.
        bus = dbus.bus.BusConnection(address)
        proxy = bus.get_object(SERVICE, BOTTLES_PATH, introspect=False)
        return str(proxy.get_dbus_method("get", BOTTLES_INTERFACE)(bottle, timeout=DBUS_TIMEOUT_S))
    except dbus.DBusException as error:
        raise BusError(error.get_dbus_name() or "", error.get_dbus_message())


def given_bottle_config(opts):
    """The bottle's configuration that the desktop program handed over in BOTTLE_CONFIG_ENV
    (it has just read it from the daemon), or None. The variable is taken out of the
    environment first: neither Wine nor a launch started from there sees it. Only a
    configuration of this very bottle with its "Path" counts, and for a run by uuid one that
    holds the program's entry; anything else is asked of the daemon."""
    text = os.environ.pop(BOTTLE_CONFIG_ENV, "")
    if not text:
        return None
    try:
        config = json_value(text)
    except ValueError:
        return None
    if not isinstance(config, dict) or config.get("bottle") != opts.bottle:
        return None
    if not isinstance(config.get("Path"), str) or not config.get("Path"):
        return None
    if not isinstance(config.get("Runner", ""), str):
        return None
    if not opts.program_only and opts.target[0] == "--uuid":
        programs = config.get("External_Programs")
        if not isinstance(programs, dict) or not isinstance(programs.get(opts.target[1]), dict):
            return None
    return config


def bottle_config(bottle):
    """The bottle's configuration as the daemon's Bottles "get" returns it."""
    try:
        try:
            text = bus_call_string(SERVICE, BOTTLES_PATH, BOTTLES_INTERFACE, "get", bottle, DBUS_TIMEOUT_S)
        except BusUnsupported:
            text = _bottle_config_text_by_module(bottle)
    except BusError as error:
        if error.name in UNREACHABLE_ERRORS or error.name.startswith("org.freedesktop.DBus.Error.Spawn"):
            fail("cannot reach the bottles service: %s" % error.message)
        fail("bottle not found: %s" % bottle)
    try:
        config = json_value(text) if text else {}
    except ValueError:
        config = {}
    if not isinstance(config, dict) or not isinstance(config.get("Path"), str) \
            or not config.get("Path"):
        fail("bottle not found: %s" % bottle)
    return config


class _JsonOptions:
    """What the C JSON scanner reads from its decoder: the json module's defaults."""

    def __init__(self):
        self.strict = True
        self.object_hook = None
        self.object_pairs_hook = None
        self.parse_float = float
        self.parse_int = int
        self.parse_constant = {"-Infinity": float("-inf"), "Infinity": float("inf"),
                               "NaN": float("nan")}.__getitem__


def json_value(text):
    """json.loads(text), through the C scanner where there is one: importing the json
    module compiles its regular expressions, which costs a launch several times what the
    decoding does. ValueError for text that is not one JSON value."""
    try:
        import _json

        scanner = _json.make_scanner(_JsonOptions())
    except (ImportError, AttributeError, TypeError):
        import json

        return json.loads(text)
    text = text.strip(" \t\n\r")
    try:
        value, end = scanner(text, 0)
    except StopIteration:
        raise ValueError("no JSON value")
    except RecursionError:
        raise ValueError("JSON nested too deeply")
    if end != len(text):
        raise ValueError("extra data after the JSON value")
    return value


def data_home():
    xdg = os.environ.get("XDG_DATA_HOME", "")
    return xdg if xdg else os.path.join(os.path.expanduser("~"), ".local", "share")


def runners_dir():
    override = os.environ.get("KAVLIN_WINE_RUNNERS_DIR", "")
    return os.path.normpath(override) if override else os.path.join(data_home(), "kavlin-wine-runners")


def runner_bin(runner):
    """The "bin" folder of the named runner, holding its wine and wineserver."""
    # The name comes from a configuration file: it names one folder, never a path.
    if not runner or "/" in runner or runner in (".", "..") or "\0" in runner:
        fail("invalid runner name: %r" % runner)
    folder = os.path.join(runners_dir(), runner, "bin")
    if not os.access(os.path.join(folder, "wine"), os.X_OK):
        fail("runner not installed: %s (no %s)" % (runner, os.path.join(folder, "wine")))
    return folder


def prefix_arch(prefix):
    """"win32" or "win64" from the "#arch=" line of the prefix's system.reg; "" when the
    prefix has no such file or line (one rule with the program's own)."""
    import winearch

    return winearch.prefix_arch(prefix)


_loaders = {}


def wine_loader(bin_folder, prefix):
    """The loader for the prefix: the 64-bit one ("wine64" where the runner has it) for
    64-bit prefixes and new ones, "wine" for 32-bit prefixes and prefixes of unknown
    architecture (bottles made before bottles were 64-bit run as they did). Decided once
    per run: the launch asks for it again for Wine's environment, before Wine starts."""
    key = (bin_folder, prefix)
    if key not in _loaders:
        _loaders[key] = _wine_loader(bin_folder, prefix)
    return _loaders[key]


def _wine_loader(bin_folder, prefix):
    wine = os.path.join(bin_folder, "wine")
    arch = prefix_arch(prefix)
    if arch == "win64" or (not arch and not os.path.exists(os.path.join(prefix, "system.reg"))):
        wine64 = os.path.join(bin_folder, "wine64")
        if os.access(wine64, os.X_OK):
            return wine64
    return wine


def wine_inf(bin_folder):
    """The runner's wine.inf, whose time stamp Wine compares with the prefix's
    ".update-timestamp" at every start; "" when it is not found. Wine finds its data folder
    beside its loader: "../share/wine" from a runner's "bin" folder, "../../share/wine"
    from Debian's /usr/lib/wine."""
    for loader in ("wine64", "wine"):
        path = os.path.realpath(os.path.join(bin_folder, loader))
        if not os.path.isfile(path):
            continue
        for up in ("..", "../.."):
            inf = os.path.normpath(os.path.join(os.path.dirname(path), up, "share", "wine", "wine.inf"))
            if os.path.isfile(inf):
                return inf
    return ""


def prefix_out_of_date(prefix, bin_folder):
    """Whether the prefix was made by (or last updated to) another Wine than the runner's,
    so that Wine's next start in it updates it: its ".update-timestamp" is neither the
    runner's wine.inf time stamp nor "disable". A prefix without one is not made yet."""
    import safefiles

    try:
        text = safefiles.read_below(prefix, ".update-timestamp", 64, whole=False).strip()
    except OSError:
        return False
    if text.startswith(b"disable") or not os.path.exists(os.path.join(prefix, "system.reg")):
        return False
    inf = wine_inf(bin_folder)
    if not inf:
        return False
    try:
        mtime = int(os.stat(inf).st_mtime)
    except OSError:
        return False
    # Wine reads the leading digits of the stamp.
    digits = len(text) - len(text.lstrip(b"0123456789"))
    return int(text[:digits] or b"0") != mtime


def _listening_unix_sockets():
    """The inodes of the Unix sockets that accept connections now (/proc/net/unix: the
    flag __SO_ACCEPTCON)."""
    found = set()
    try:
        with open("/proc/net/unix", "rb") as table:  # safe-files: /proc
            lines = table.read().splitlines()[1:]
    except OSError:
        return found
    for line in lines:
        fields = line.split()
        try:
            if len(fields) >= 7 and int(fields[3], 16) & 0x10000:
                found.add(fields[6].decode())
        except ValueError:
            continue
    return found


def server_running(prefix):
    """Whether a Wine server serves the prefix: a process whose working folder is the
    server folder Wine names after the prefix folder's device and inode, and that still
    accepts clients on its socket. A server that is being ended ("wineserver -k") closes
    its socket at once but lives on while it ends the prefix's processes: a Wine process
    started then would find no server and start the whole prefix again."""
    try:
        info = os.stat(prefix)
        names = os.listdir("/proc")
    except OSError:
        return False
    wanted = "server-%x-%x" % (info.st_dev, info.st_ino)
    listening = None
    for name in names:
        if not name.isdigit():
            continue
        try:
            if os.path.basename(os.readlink("/proc/%s/cwd" % name)) != wanted:
                continue
            if listening is None:
                listening = _listening_unix_sockets()
            for fd in os.listdir("/proc/%s/fd" % name):
                try:
                    link = os.readlink("/proc/%s/fd/%s" % (name, fd))
                except OSError:
                    continue
                if link.startswith("socket:[") and link[8:-1] in listening:
                    return True
        except OSError:
            continue
    return False


def serves_running_wine(opts):
    """Whether the target is one of SERVING_PROGRAMS: a Windows program name or a Unix path
    whose file name is one of them."""
    if not opts.target:
        return False
    name = opts.target[0].replace("\\", "/").rsplit("/", 1)[-1].lower()
    return name in SERVING_PROGRAMS


def adopt_orphans():
    """Makes this process the parent of every process that its children leave behind
    (PR_SET_CHILD_SUBREAPER): a Wine server that a started Wine process starts leaves it
    and becomes this process's child."""
    import ctypes

    try:
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def end_adopted_server(prefix):
    """Ends the prefix's Wine server when it is a child of this process (see adopt_orphans):
    one that a program serving a running Wine started, because the bottle's server was
    ended by force between the check and that program's start. It ends what it started
    with it, as "wineserver -k" does (SIGINT), and is waited for."""
    import _signal

    try:
        info = os.stat(prefix)
        names = os.listdir("/proc")
    except OSError:
        return
    wanted = "server-%x-%x" % (info.st_dev, info.st_ino)
    me = str(os.getpid())
    for name in names:
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as stat:  # safe-files: /proc
                fields = stat.read().rsplit(b")", 1)[1].split()
            if fields[1].decode() != me or os.path.basename(os.readlink("/proc/%s/cwd" % name)) != wanted:
                continue
            print("launcher: the Wine of bottle %s had ended: the Wine server started again is ended" % prefix,
                  file=sys.stderr)
            os.kill(int(name), _signal.SIGINT)
            os.waitpid(int(name), 0)
        except (OSError, IndexError, ChildProcessError):
            continue


def update_prefix_quietly(wine, prefix, bin_folder):
    """A prefix that another Wine made is updated to the runner's Wine before the program
    starts, without a display: Wine's own update at the program's start would show its
    "The Wine configuration in ... is being updated" window. Its Wine server ends before
    the program starts (the session's desktop process, started without a display, would
    show none of the program's windows). Nothing is done while a program of the prefix
    runs: its start updated the prefix."""
    if not prefix_out_of_date(prefix, bin_folder) or server_running(prefix):
        return
    import subprocess

    env = wine_environment(prefix, bin_folder)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env["WINEDEBUG"] = "-all"
    wineserver = env.get("WINESERVER") or "wineserver"
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL,
             "env": env, "check": False}
    try:
        subprocess.run([wine, "wineboot", "-u"], timeout=600, **quiet)
        subprocess.run([wineserver, "-w"], timeout=120, **quiet)
    except (OSError, subprocess.TimeoutExpired) as error:
        print("launcher: cannot update %s: %s" % (prefix, error), file=sys.stderr)


PE_MACHINE_I386 = 0x014C


def pe_machine(path):
    """The machine type in a PE file's header, or None for a file that is not one. The
    path is the program to run, which a link may name; it is read only when it is a
    regular file (never a pipe or a device)."""
    import safefiles

    try:
        exe = safefiles.open_file(path, follow=True, one_link=False, own=False)
        try:
            dos = os.pread(exe, 64, 0)
            if len(dos) < 64 or dos[:2] != b"MZ":
                return None
            offset = int.from_bytes(dos[0x3C:0x40], "little")
            if offset > 65536:
                return None
            pe = os.pread(exe, 6, offset)
        finally:
            os.close(exe)
    except OSError:
        return None
    if len(pe) < 6 or pe[:4] != b"PE\0\0":
        return None
    return int.from_bytes(pe[4:6], "little")


def support_32bit():
    """None when 32-bit Windows programs run here, else why not. The kernel is asked by
    starting Debian's 32-bit loader: ENOEXEC means it runs no 32-bit code.
    KAVLIN_WINE_NO_32BIT=1 answers as such a machine would."""
    if os.environ.get("KAVLIN_WINE_NO_32BIT") == "1":
        return NO_32BIT_KERNEL
    import errno
    import subprocess

    candidates = ["/usr/lib/wine/wine", "/lib/ld-linux.so.2"]
    for index, path in enumerate(candidates):
        try:
            subprocess.run([path, "--version"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30,
                           check=False)
        except OSError as error:
            if error.errno == errno.ENOEXEC:
                return NO_32BIT_KERNEL
            continue
        except subprocess.TimeoutExpired:
            return NO_32BIT_WINE
        # The i386 loader of the C library ran, but Wine's 32-bit loader is missing.
        return None if index == 0 else NO_32BIT_WINE
    return NO_32BIT_WINE


def refuse_unrunnable(path):
    """Ends the script before anything starts when the file is a 32-bit program that this
    machine cannot run."""
    if not path or pe_machine(path) != PE_MACHINE_I386:
        return
    reason = support_32bit()
    if reason:
        fail(reason, EXIT_NO_32BIT)


def wine_environment(prefix, bin_folder, extra=None):
    env = dict(os.environ)
    env.update(extra or {})
    env["WINEPREFIX"] = prefix
    env["WINELOADER"] = wine_loader(bin_folder, prefix)
    wineserver = os.path.join(bin_folder, "wineserver")
    if os.access(wineserver, os.X_OK):
        env["WINESERVER"] = wineserver
    env["PATH"] = bin_folder + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    return env


def env_name(name):
    """Whether the text is an environment name: ASCII letters, digits and "_", not
    beginning with a digit. (Checked without the re module, whose import a launch would
    wait for, like the json module's.)"""
    return (isinstance(name, str) and name.isascii() and name != "" and not name[0].isdigit()
            and name.replace("_", "a").isalnum())


def program_environment(entry):
    """The "envs" of a program entry, with names that are valid environment names."""
    envs = entry.get("envs")
    result = {}
    if not isinstance(envs, dict):
        return result
    for name, value in envs.items():
        if not env_name(name):
            print("launcher: ignoring environment entry %r" % (name,), file=sys.stderr)
            continue
        if value is None:
            value = ""
        if not isinstance(value, str):
            import json

            value = json.dumps(value)
        if "\0" in value:
            print("launcher: ignoring environment entry %r" % (name,), file=sys.stderr)
            continue
        result[name] = value
    return result


def split_arguments(text):
    if not isinstance(text, str):
        return []
    # A NUL ends the text (shortcuts store an empty argument list as one NUL); no
    # command line may carry it.
    text = text.split("\0", 1)[0]
    if not text.strip():
        return []
    # Imported here, like shutil below: a launch waits for this script's start-up, and
    # most launches need neither module.
    import shlex

    # Quotes group words; a backslash is a plain character, as in Windows paths.
    lexer = shlex.shlex(text, posix=True)
    lexer.whitespace_split = True
    lexer.escape = ""
    lexer.commenters = ""
    try:
        return list(lexer)
    except ValueError:
        # Unbalanced quotes: take the words as they stand.
        return text.split()


def unix_path_of(prefix, path):
    """The Unix file of a Windows drive path ("C:\\..." or "c:/...") inside the bottle, or ""
    when it has none."""
    drive = path[:1]
    if not (len(path) >= 3 and drive.isascii() and drive.isalpha() and path[1] == ":" and path[2] in "\\/"):
        return path if os.path.isfile(path) else ""
    rest = [part for part in path[3:].replace("\\", "/").split("/") if part]
    if any(part == ".." for part in rest):
        return ""
    candidate = os.path.join(prefix, "dosdevices", drive.lower() + ":", *rest)
    return candidate if os.path.isfile(candidate) else ""


def wine_command(wine, program, args):
    """The Wine command line of a program: installers and batch files go through the
    Windows tools that open them. A program that begins with "-" would be read as an option
    of Wine or of the tool: a file of that name is passed by its absolute path, anything
    else is refused."""
    if program.startswith("-"):
        if not os.path.isfile(program):
            fail("a program cannot begin with \"-\": %s" % program, 2)
        program = os.path.abspath(program)
    lower = program.lower()
    if lower.endswith(".msi"):
        return [wine, "msiexec", "/i", program] + args
    if lower.endswith(".bat") or lower.endswith(".cmd"):
        return [wine, "cmd", "/c", program] + args
    return [wine, program] + args


# --- running ----------------------------------------------------------------------------

# A run's Wine log keeps Wine's latest output, however long the run: the diagnosis reads
# the last 10 MiB of it. When the file reaches LOG_MAX_BYTES its last LOG_KEEP_BYTES are
# moved to its start and the rest is dropped, so it never holds more than LOG_MAX_BYTES
# and always holds the last LOG_KEEP_BYTES (or all) of what Wine wrote.
LOG_KEEP_BYTES = 10 * 1024 * 1024
LOG_MAX_BYTES = 2 * LOG_KEEP_BYTES


def _open_folder_below(prefix, folder):
    """A descriptor of the folder, opened from the bottle's folder down without following
    a link: a link that a program of the bottle put in place of a folder on the way is
    removed and a real folder made there (a few times at most: a link put back again and
    again ends the script with an error). None when the folder is not below the prefix."""
    import safefiles

    prefix = os.path.normpath(os.path.abspath(prefix))
    folder = os.path.normpath(os.path.abspath(folder))
    if folder != prefix and not folder.startswith(prefix + os.sep):
        return None
    fd = os.open(prefix, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        return safefiles.open_folder_below(fd, folder[len(prefix):], create=True)
    finally:
        os.close(fd)


def open_log(path, prefix=""):
    """The log file, made afresh: whatever was at its name (the log of an earlier run, or
    a link, a pipe or a device a program of the bottle put there) is removed first, and
    the new file is made where no link leads elsewhere. Below the bottle's folder no
    folder on the way may be a link either."""
    path = os.path.abspath(path)
    folder, name = os.path.split(path)
    try:
        dir_fd = _open_folder_below(prefix, folder) if prefix else None
        if dir_fd is None:
            os.makedirs(folder, exist_ok=True)
            dir_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            try:
                os.unlink(name, dir_fd=dir_fd)
            except FileNotFoundError:
                pass
            return os.open(name, os.O_RDWR | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644,
                           dir_fd=dir_fd)
        finally:
            os.close(dir_fd)
    except OSError as error:
        fail("cannot write the log file %s: %s" % (path, error.strerror))


def _keep_log(source, log, control, done, echo):
    """The log keeper's loop: writes what comes from the pipe `source` to the file `log`
    (bounded as LOG_MAX_BYTES says), and to standard error too while `echo` is on. A byte
    on `control` means the program has ended: what is in the pipe by then is written out,
    the echo stops and a byte on `done` tells so. Ends when every writer of the pipe (Wine
    and the processes it started) has closed it."""
    import select

    size = 0
    control_open = True
    while True:
        watched = [source, control] if control_open else [source]
        try:
            readable = select.select(watched, [], [])[0]
        except InterruptedError:
            continue
        if control_open and control in readable:
            os.read(control, 1)
            os.close(control)
            control_open = False
            # Everything Wine wrote before the program ended is in the pipe now: no more
            # than a pipe holds (64 KiB, at most 1 MiB), however fast others still write.
            os.set_blocking(source, False)
            drained = 0
            while drained < 1024 * 1024:
                try:
                    chunk = os.read(source, 65536)
                except BlockingIOError:
                    break
                if not chunk:
                    break
                drained += len(chunk)
                size = _write_log(log, size, chunk, echo)
            os.set_blocking(source, True)
            echo = False
            try:
                os.write(done, b"x")
                os.close(done)
            except OSError:
                pass
            _quiet_stderr()
            continue
        chunk = os.read(source, 65536)
        if not chunk:
            return
        size = _write_log(log, size, chunk, echo)


def _quiet_stderr():
    """Standard error becomes /dev/null: the caller's pipe is not held open."""
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 2)
    os.close(null)


def _write_log(log, size, chunk, echo):
    """Writes a chunk at the end of the log's `size` bytes; returns the new size."""
    if echo:
        try:
            os.write(2, chunk)
        except OSError:
            pass
    try:
        if size + len(chunk) <= LOG_MAX_BYTES:
            os.pwrite(log, chunk, size)
            return size + len(chunk)
        # The file keeps the newest LOG_KEEP_BYTES: its last part, then this chunk.
        chunk = chunk[-LOG_KEEP_BYTES:]
        keep = min(size, LOG_KEEP_BYTES - len(chunk))
        text = (os.pread(log, keep, size - keep) if keep else b"") + chunk
        os.pwrite(log, text, 0)
        os.ftruncate(log, len(text))
        return len(text)
    except OSError:
        # A full disk: this chunk is lost, the next ones are tried again.
        return size


class LogKeeper:
    """Wine's output goes into a pipe, and a process of its own writes it to the log file,
    bounded (see LOG_MAX_BYTES), and also to standard error with "--show-logs". The
    process lives on after the script while Wine's processes (the Wine server, programs
    the program started) still hold the pipe, so their output is kept as well. The pipe is
    made first and the process started once Wine is on its way (start): what Wine writes
    meanwhile waits in the pipe."""

    def __init__(self, log_fd, echo):
        self._source, self.pipe = os.pipe()
        self._control_read, self.control = os.pipe()
        self.done, self._done_write = os.pipe()
        self._log_fd = log_fd
        self._echo = echo

    def start(self):
        source, control_read, done_write, log_fd = self._source, self._control_read, self._done_write, self._log_fd
        echo = self._echo
        pid = os.fork()
        if pid == 0:
            try:
                # Away from the terminal's signals; only the log's descriptors are kept.
                os.setsid()
                keep = {source, log_fd, control_read, done_write, 2}
                for fd in _open_fds():
                    if fd not in keep:
                        try:
                            os.close(fd)
                        except OSError:
                            pass
                null = os.open(os.devnull, os.O_RDWR)
                os.dup2(null, 0)
                os.dup2(null, 1)
                os.close(null)
                if not echo:
                    _quiet_stderr()
                _keep_log(source, log_fd, control_read, done_write, echo)
            except BaseException:
                # Whatever went wrong, the pipe is read to its end: a Wine process must
                # never find it closed while it writes.
                try:
                    while os.read(source, 65536):
                        pass
                except BaseException:
                    pass
            finally:
                os._exit(0)
        for fd in (source, control_read, done_write, log_fd):
            os.close(fd)

    def program_ended(self, timeout):
        """Tells the keeper that the program has ended, and waits up to timeout seconds
        (None: as long as it takes) until what Wine wrote by then is in the log."""
        import select

        try:
            os.write(self.control, b"x")
            os.close(self.control)
            select.select([self.done], [], [], timeout)
        except OSError:
            pass
        os.close(self.done)


def _open_fds():
    try:
        return [int(name) for name in os.listdir("/proc/self/fd")]
    except OSError:
        return []


def _inheritable_fds():
    """The descriptors above standard error that a started program would inherit."""
    try:
        names = os.listdir("/proc/self/fd")
    except OSError:
        return []
    fds = []
    for name in names:
        fd = int(name)
        if fd <= 2:
            continue
        try:
            if os.get_inheritable(fd):
                fds.append(fd)
        except OSError:
            pass  # the listing's own descriptor, closed by now
    return fds


def spawn(command, env, cwd=None, stderr=None, stdout=None):
    """Starts command[0] (a path) with its arguments as the subprocess module would: the
    standard input and output are the script's, standard error the given descriptor, no other
    descriptor is passed on, and SIGPIPE and SIGXFSZ, which Python ignores for itself,
    are default again. Done with posix_spawn: importing subprocess and signal costs this
    isolated interpreter 10-15 ms, and every launch waits for it before Wine starts."""
    import _signal

    actions = [(os.POSIX_SPAWN_CLOSE, fd) for fd in _inheritable_fds()]
    if stderr is not None:
        actions.append((os.POSIX_SPAWN_DUP2, stderr, 2))
    if stdout is not None:
        actions.append((os.POSIX_SPAWN_DUP2, stdout, 1))
    if cwd:
        # The script has nothing left to do in its own folder: paths it still uses are
        # absolute by now.
        os.chdir(cwd)
    return os.posix_spawn(command[0], command, env, file_actions=actions,
                          setsigdef=(_signal.SIGPIPE, _signal.SIGXFSZ))


_wine_start_word = -1


def take_wine_start_word():
    """Takes the descriptor of WINE_START_FD_ENV out of the environment; kept, not
    inherited, when it is a pipe above standard error."""
    global _wine_start_word
    text = os.environ.pop(WINE_START_FD_ENV, "")
    if not text.isascii() or not text.isdigit() or int(text) <= 2:
        return
    fd = int(text)
    import stat

    try:
        if not stat.S_ISFIFO(os.fstat(fd).st_mode):
            return
        os.set_inheritable(fd, False)
    except OSError:
        return
    _wine_start_word = fd


def tell_wine_started():
    """Writes the word of Wine's start, once; a reader that has stopped waiting is no
    failure."""
    global _wine_start_word
    fd, _wine_start_word = _wine_start_word, -1
    if fd < 0:
        return
    try:
        os.write(fd, b"1")
    except OSError:
        pass
    os.close(fd)


def output_path(log_path):
    """The file beside the log that a console program without a terminal writes into:
    "wine-program-UUID.txt" gives "wine-program-UUID-output.txt". Kept apart from the log,
    where Wine's lines would cut into the program's."""
    base, ext = os.path.splitext(log_path)
    return base + "-output" + (ext or ".txt")


def run(command, env, opts, cwd=None):
    import _signal

    keeper = None
    output = None
    serving = serves_running_wine(opts)
    if serving:
        adopt_orphans()
    if opts.log_path:
        keeper = LogKeeper(open_log(opts.log_path, opts.prefix), opts.show_logs)
        if opts.output_to_log:
            output = LogKeeper(open_log(output_path(opts.log_path), opts.prefix), False)
    try:
        pid = spawn(command, env, cwd=cwd, stderr=keeper.pipe if keeper else None,
                    stdout=output.pipe if output else None)
    except OSError as error:
        fail("cannot start %s: %s" % (command[0], error.strerror))
    finally:
        # The keepers start beside Wine, not before it. Only Wine's processes hold the pipe
        # then: a keeper ends when they are all gone.
        for held in (keeper, output):
            if held:
                held.start()
                os.close(held.pipe)

    # Ending the script ends the program it started, until it has been waited for (its
    # process id may then be another process's).
    running = True

    def forward(signum, _frame):
        if running:
            try:
                os.kill(pid, signum)
            except OSError:
                pass

    for signum in (_signal.SIGTERM, _signal.SIGINT, _signal.SIGHUP):
        _signal.signal(signum, forward)
    # posix_spawn returned once the new process had executed Wine. Said once the script
    # passes its signals on: whoever waits for the word may end the run right after it.
    tell_wine_started()

    # Interrupted by a forwarded signal, the wait goes on by itself.
    status = os.waitpid(pid, 0)[1]
    running = False
    # The exit code, or minus the signal that ended the program.
    code = os.waitstatus_to_exitcode(status)
    if keeper:
        # What Wine wrote up to the program's end is in the log (the caller reads it once
        # the script has ended). With "--wait" the caller takes the end of the script as
        # the end of the run: all of that output is passed on first, however long that
        # takes.
        keeper.program_ended(None if opts.wait else (2 if opts.show_logs else 10))
    if output:
        output.program_ended(10)
    if serving:
        end_adopted_server(opts.prefix)
    return code if code >= 0 else 128 - code


def find_terminal():
    import shutil

    for name, option in TERMINALS:
        path = shutil.which(name)
        if path:
            return [path] + option
    return None


def run_in_terminal(opts):
    """Runs this script again, without "--cli", in a terminal window, and returns the
    program's exit code once the run in the terminal has ended; None when the machine has
    no terminal program. The exit code comes back through a named pipe, not as the
    terminal's: a terminal ends with a code of its own, and many hand their command to a
    server of theirs and end at once."""
    terminal = find_terminal()
    print(CONSOLE_MESSAGE, file=sys.stderr)
    if not terminal:
        opts.output_to_log = bool(opts.log_path)
        print(NO_TERMINAL_LOG_NOTE if opts.output_to_log else NO_TERMINAL_NOTE, file=sys.stderr)
        return None
    import shutil
    import subprocess
    import tempfile

    folder = tempfile.mkdtemp(prefix="kwb-console-")
    reader = -1
    try:
        status = os.path.join(folder, "status")
        os.mkfifo(status, 0o600)
        # Open for reading before the run in the terminal opens it for writing.
        reader = os.open(status, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        inner = [sys.executable or "/usr/bin/python3", ENTRY, opts.bottle]
        if opts.log_path:
            inner += ["--log-path", opts.log_path]
        if opts.show_logs:
            inner.append("--show-logs")
        if opts.wait:
            inner.append("--wait")
        inner += ["--status-fifo", status]
        if opts.program_only:
            inner.append("--")
        try:
            started = subprocess.Popen(terminal + inner + opts.target)
        except OSError as error:
            fail("cannot start the terminal %s: %s" % (terminal[0], error.strerror))
        return _status_of_terminal_run(reader, started)
    finally:
        if reader >= 0:
            os.close(reader)
        shutil.rmtree(folder, ignore_errors=True)  # safe-files: the private mkdtemp folder made above


def _status_of_terminal_run(reader, terminal):
    """The exit code the run in the terminal writes to the named pipe `reader` reads:
    first a line "started", at its end the code. A terminal that ends with another code
    than 0 before the run has started did not start it; one that ends with 0 may have
    handed it to a server of its own, which gets TERMINAL_START_S to start it."""
    import select
    import time

    data = b""
    started = False
    terminal_code = None
    deadline = None
    while True:
        try:
            readable = select.select([reader], [], [], 0.5)[0]
        except InterruptedError:
            continue
        if readable:
            try:
                chunk = os.read(reader, 256)
            except BlockingIOError:
                chunk = None
            if chunk:
                data = (data + chunk)[-256:]
                started = True
                continue
            if chunk == b"":
                if started:
                    break  # the run in the terminal has ended
                fail("the console application's run in the terminal ended without its exit code")
        if terminal_code is None:
            terminal_code = terminal.poll()
        if started or terminal_code is None:
            continue
        if terminal_code != 0:
            return terminal_code
        if deadline is None:
            deadline = time.monotonic() + TERMINAL_START_S
        elif time.monotonic() > deadline:
            fail("the terminal did not start the console application")
    if terminal_code is None:
        # Reaped, so that no ended terminal is left behind as a zombie.
        try:
            terminal.wait(timeout=5)
        except Exception:
            pass
    lines = data.split(b"\n")
    for line in reversed(lines):
        line = line.strip()
        if line.lstrip(b"-").isdigit():
            return int(line)
    fail("the console application's run in the terminal ended without its exit code")


def _report_status(path, run):
    """Runs `run` (the launch) and tells its exit code through the named pipe at `path`
    (see run_in_terminal), also when the launch fails."""
    try:
        fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return run()  # nobody waits for the code any more
    code = 1
    try:
        os.write(fd, b"started\n")
        code = run()
    except SystemExit as end:
        code = end.code if isinstance(end.code, int) else 1
        raise
    finally:
        try:
            os.write(fd, b"%d\n" % code)
        except OSError:
            pass
        os.close(fd)
    return code


def launch(argv):
    take_wine_start_word()
    opts = parse_args(argv)
    if opts.status_fifo:
        return _report_status(opts.status_fifo, lambda: _launch(opts))
    return _launch(opts)


def _launch(opts):
    config = given_bottle_config(opts) or bottle_config(opts.bottle)
    prefix = config["Path"]
    opts.prefix = prefix
    bin_folder = runner_bin(config.get("Runner") or "")
    wine = wine_loader(bin_folder, prefix)
    target = opts.target

    if not opts.program_only and target[0] == "terminal" and len(target) == 1:
        terminal = find_terminal()
        if not terminal:
            fail("no terminal program found")
        import subprocess

        shell = os.environ.get("SHELL") or "/bin/bash"
        env = wine_environment(prefix, bin_folder)
        return subprocess.call(terminal + [shell], env=env, cwd=prefix)

    if serves_running_wine(opts) and not server_running(prefix):
        print("launcher: the Wine of bottle %s has ended: %s is not started" % (opts.bottle, target[0]),
              file=sys.stderr)
        return 0

    if opts.cli:
        code = run_in_terminal(opts)
        if code is not None:
            return code

    update_prefix_quietly(wine, prefix, bin_folder)

    if not opts.program_only and target[0] == "--uuid":
        uuid = target[1]
        programs = config.get("External_Programs")
        entry = programs.get(uuid) if isinstance(programs, dict) else None
        if not isinstance(entry, dict) or not entry:
            fail("program %s not found in bottle %s" % (uuid, opts.bottle), 2)
        path = entry.get("path")
        if not isinstance(path, str) or not path:
            fail("program %s of bottle %s has no executable" % (uuid, opts.bottle), 2)
        extra = program_environment(entry)
        extra["_ZEL_WINE_PROGRAM_UUID"] = uuid
        env = wine_environment(prefix, bin_folder, extra)
        unix = unix_path_of(prefix, path)
        refuse_unrunnable(unix)
        command = wine_command(wine, unix or path, split_arguments(entry.get("arguments")))
        return run(command, env, opts, cwd=os.path.dirname(unix) if unix else None)

    env = wine_environment(prefix, bin_folder)
    program = target[0]
    if not opts.program_only and len(target) == 1 and program.lower().endswith(".reg"):
        if not os.path.isfile(program):
            fail("registry file not found: %s" % program, 2)
        return run([wine, "regedit", "/S", program], env, opts)

    unix = program if ("/" in program and os.path.isfile(program)) else ""
    if "/" in program and not unix:
        fail("file not found: %s" % program, 2)
    refuse_unrunnable(unix)
    command = wine_command(wine, program, target[1:])
    return run(command, env, opts, cwd=os.path.dirname(os.path.abspath(unix)) if unix else None)


def take_held_start():
    """The arguments of a held script's run, read from HELD_START_FD until its writer
    closes it, with the run's environment put in place of the script's own. The word is the
    number of arguments, the arguments and then NAME=VALUE entries, each ended by a NUL
    byte. None when the writer closed it without a word (no run after all), or when the
    word is too large or does not parse."""
    chunks = []
    size = 0
    try:
        while True:
            chunk = os.read(HELD_START_FD, 65536)
            if not chunk:
                break
            size += len(chunk)
            if size > HELD_START_LIMIT:
                return None
            chunks.append(chunk)
    except OSError:
        return None
    finally:
        try:
            os.close(HELD_START_FD)
        except OSError:
            pass
    data = b"".join(chunks)
    if not data.endswith(b"\0"):
        return None
    fields = data[:-1].split(b"\0")
    if not fields[0].isdigit():
        return None
    count = int(fields[0])
    if count < 1 or count >= len(fields):
        return None
    environment = {}
    for entry in fields[count + 1:]:
        name, equals, value = entry.partition(b"=")
        if not equals or not name:
            return None
        environment[name] = value
    os.environb.clear()
    os.environb.update(environment)
    return [os.fsdecode(argument) for argument in fields[1:count + 1]]


def main():
    arguments = sys.argv[1:]
    if arguments == [HELD_OPTION]:
        arguments = take_held_start()
        if arguments is None:
            return 0
    return launch(arguments)

