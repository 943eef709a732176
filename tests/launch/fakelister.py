#!/usr/bin/python3
"""Stands in for the launcher script in the process monitor's tests.

Every call appends its arguments (after the script name) as one JSON line to the file
named by KWB_FAKE_LISTER_RECORD. A "taskkill.exe" call ends at once; any other call plays
the file named by KWB_FAKE_LISTER_SCRIPT on standard output (several files separated by
":": the Nth call recorded plays the Nth file, later calls the last one):
    a plain line      is written with a line feed;
    "#chunk TEXT"     writes TEXT without a line feed and pauses briefly, so that a line
                      reaches the reader in pieces;
    "#exit"           ends the lister.
After the last line it waits until it is killed, as the real lister does. A SIGTERM, which
the real launcher script passes on to the lister, is recorded as ["#terminated", <bottle>]
before the fake ends.
"""
import json
import os
import signal
import sys
import time

with open(os.environ["KWB_FAKE_LISTER_RECORD"], "a") as record:
    record.write(json.dumps(sys.argv[1:]) + "\n")

if len(sys.argv) > 2 and sys.argv[2] == "taskkill.exe":
    sys.exit(0)


def terminated(_signum, _frame):
    with open(os.environ["KWB_FAKE_LISTER_RECORD"], "a") as record:
        record.write(json.dumps(["#terminated", sys.argv[1]]) + "\n")
    sys.exit(128 + 15)


signal.signal(signal.SIGTERM, terminated)

scripts = os.environ["KWB_FAKE_LISTER_SCRIPT"].split(":")
with open(os.environ["KWB_FAKE_LISTER_RECORD"]) as record:
    calls = sum(1 for line in record if not line.startswith('["#'))

out = sys.stdout.buffer
with open(scripts[min(calls, len(scripts)) - 1], "rb") as script:
    lines = script.read().split(b"\n")
    if lines and not lines[-1]:
        lines.pop()
    for raw in lines:
        if raw == b"#exit":
            out.flush()
            sys.exit(0)
        if raw.startswith(b"#chunk "):
            out.write(raw[len(b"#chunk "):])
            out.flush()
            time.sleep(0.2)
            continue
        out.write(raw + b"\n")
    out.flush()

while True:
    time.sleep(60)
