"""The session bus of this session, for the scripts that call the program's services.

Without an address the D-Bus library would start a bus of its own for the X display
(autolaunch): a dbus-launch and a dbus-daemon that outlive the script by hours and that
no service of the session is on. The scripts connect only to the address this module
finds, and say so when there is none.
"""

import os
import stat


def bus_address_value(text):
    """A path as a value of a D-Bus address: bytes other than the few the format leaves
    as they are written as %XX."""
    safe = b"-_/.\\*" + b"".join(bytes([c]) for c in range(256) if chr(c).isalnum() and c < 128)
    return "".join(chr(b) if b in safe else "%%%02x" % b for b in os.fsencode(text))


def session_bus_address():
    """The session bus of this session: the one the environment names, else the user's bus
    in the runtime folder when it is there; None when the session has none."""
    address = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
    if address:
        return address
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime:
        path = os.path.join(runtime, "bus")
        try:
            if stat.S_ISSOCK(os.lstat(path).st_mode):
                return "unix:path=" + bus_address_value(path)
        except OSError:
            pass
    return None
