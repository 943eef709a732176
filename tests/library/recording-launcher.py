#!/usr/bin/python3
# Stand-in for the launcher script: records its arguments and the variables the program
# sets for it into $KWB_RECORD_DIR/call-N.json and exits. While $KWB_RECORD_DIR/hold
# exists it first starts a child that carries the program uuid and the bottle's prefix
# (as the real script's Wine process does, so the daemon's killProgram finds it), writes
# "started" and waits for the child; "ended" then holds the child's exit code.
import json
import os
import subprocess
import sys
import time

folder = os.environ["KWB_RECORD_DIR"]
number = len([f for f in os.listdir(folder) if f.startswith("call-")])
wanted = ("ATTACH_FILE_DIALOG", "WINE_WMCLASS", "GIO_LAUNCHED_DESKTOP_FILE")
record = {"args": sys.argv[1:], "env": {k: v for k, v in os.environ.items() if k in wanted}}
with open(os.path.join(folder, "tmp"), "w") as f:
    json.dump(record, f)
os.rename(os.path.join(folder, "tmp"), os.path.join(folder, "call-%d.json" % number))

hold = os.path.join(folder, "hold")
if os.path.exists(hold):
    uuid = sys.argv[sys.argv.index("--uuid") + 1]
    # The bottle's folder holds the "logs" folder of --log-path; the daemon takes a process
    # as the bottle's by its WINEPREFIX.
    prefix = os.path.dirname(os.path.dirname(sys.argv[sys.argv.index("--log-path") + 1]))
    child = subprocess.Popen(["sleep", "300"], env=dict(os.environ, _ZEL_WINE_PROGRAM_UUID=uuid, WINEPREFIX=prefix))
    open(os.path.join(folder, "started"), "w").close()
    while child.poll() is None and os.path.exists(hold):
        time.sleep(0.05)
    if child.poll() is None:
        child.terminate()
    # Whole or not at all: the test reads the file as soon as it is there.
    with open(os.path.join(folder, "ended.tmp"), "w") as f:
        f.write(str(child.wait()))
    os.rename(os.path.join(folder, "ended.tmp"), os.path.join(folder, "ended"))
