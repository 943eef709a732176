#!/usr/bin/python3 -IS
"""Starts a Windows program in a bottle.

    launcher.py BOTTLE [--log-path FILE] [--cli] [--show-logs] [--wait] TARGET...

The work is done by launching.py beside this script (its options and forms are described
there). Python compiles a script it runs on every start, which for the whole launcher took
about 7 ms of every launch; a module it imports is compiled once and kept (the installation
ships it compiled).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

from launching import *  # noqa: E402,F401,F403 (the launcher's functions, also for its tests)

if __name__ == "__main__":
    sys.exit(main())
