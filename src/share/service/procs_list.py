#!/usr/bin/python3
"""Lists the installed programs that run now, by bottle.

    procs_list.py [--bottles BOTTLE]

A program started through the launcher script carries its program uuid in the variable
_ZEL_WINE_PROGRAM_UUID of its environment (and so do the processes it starts). The script
reads the environment of every process of this user from /proc, collects those uuids and
asks the backend daemon which program entries they are. It prints one JSON object: bottle
name -> list of the "path" values of the running programs of that bottle, exactly as the
bottle configuration holds them. With --bottles only that bottle is looked at.

Nothing is printed but the object; with no running program it is "{}" and the daemon is
not asked at all.
"""

import json
import os
import sys

# The session bus is found through the shared module of the tools folder.
sys.path.insert(1, os.path.normpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), os.pardir, "tools")))
from sessionbus import session_bus_address  # noqa: E402

UUID_VARIABLE = b"_ZEL_WINE_PROGRAM_UUID="
SERVICE = "com.kavlin.KavlinWineLauncher"
BOTTLES_PATH = "/com/kavlin/Manager/Bottles"
BOTTLES_INTERFACE = "com.kavlin.Manager.Bottles"
DBUS_TIMEOUT_S = 20


def running_uuids(proc="/proc"):
    """The program uuids found in the environments of the processes we may read."""
    uuids = set()
    try:
        names = os.listdir(proc)
    except OSError:
        return uuids
    for name in names:
        if not name.isdigit():
            continue
        try:
            with open(os.path.join(proc, name, "environ"), "rb") as f:
                data = f.read()
        except OSError:
            # Gone meanwhile, or another user's process.
            continue
        for entry in data.split(b"\0"):
            if entry.startswith(UUID_VARIABLE) and len(entry) > len(UUID_VARIABLE):
                uuids.add(entry[len(UUID_VARIABLE):].decode("utf-8", "replace"))
    return uuids


def call_bottles(method, *args):
    address = session_bus_address()
    if address is None:
        raise RuntimeError("the session has no bus")
    import dbus
    import dbus.bus
    bus = dbus.bus.BusConnection(address)
    proxy = bus.get_object(SERVICE, BOTTLES_PATH)
    return str(proxy.get_dbus_method(method, BOTTLES_INTERFACE)(*args, timeout=DBUS_TIMEOUT_S))


def program_entries(bottle):
    """(bottle name, program uuid, path) of the installed programs."""
    if bottle:
        config = json.loads(call_bottles("get", bottle) or "{}")
        programs = config.get("External_Programs", {}) if isinstance(config, dict) else {}
        if not isinstance(programs, dict):
            return []
        return [(bottle, str(key), str(value.get("path", "")))
                for key, value in programs.items() if isinstance(value, dict)]
    rows = json.loads(call_bottles("listAllPrograms") or "[]")
    if not isinstance(rows, list):
        return []
    return [(str(row.get("bottle_name", "")), str(row.get("uuid", "")), str(row.get("path", "")))
            for row in rows if isinstance(row, dict)]


def main(argv):
    bottle = ""
    args = argv[1:]
    if args:
        if len(args) != 2 or args[0] != "--bottles":
            print("usage: procs_list.py [--bottles BOTTLE]", file=sys.stderr)
            return 2
        bottle = args[1]
    result = {}
    uuids = running_uuids()
    if uuids:
        try:
            entries = program_entries(bottle)
        except Exception as error:  # the daemon cannot be reached or answers nonsense
            print("procs_list: %s" % error, file=sys.stderr)
            entries = []
        for name, uuid, path in entries:
            if uuid in uuids:
                result.setdefault(name, []).append(path)
    print(json.dumps(result, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
