#!/bin/sh
# Runs one test program in a fresh HOME (XDG folders inside it) on a private session bus
# of its own, where the build tree's daemon is started on demand. The HOME is removed
# after a test that passed (bottles made by a test take gigabytes) and kept after a
# failure, to look at.
#   run-test.sh <home folder> <test program> [arguments...]
set -u
home=$1
shift
rm -rf "$home"
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime"
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session --config-file="$KWB_DBUS_CONFIG" -- "$@"
status=$?

# A test can leave programs behind (a launcher script still waiting on a Wine program of
# a bottle). They would keep ctest's output pipe open and hang once the HOME is gone, so
# the Wine servers of the bottles under this HOME are stopped and whatever still runs
# with this HOME is ended. Processes of the shared test prefix are left alone: other
# tests use its Wine server at the same time.
find "$home" -name system.reg -printf '%h\n' 2>/dev/null | while read -r prefix; do
    WINEPREFIX=$prefix timeout 10 wineserver -k 2>/dev/null
done
# One grep reads every process's environment (entries end in NUL bytes): a command per
# process took seconds on a machine with a few thousand processes.
for environ in $(grep -lszxF "HOME=$home" /proc/[0-9]*/environ); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    [ -n "${KWB_TEST_WINEPREFIX:-}" ] && grep -qszxF "WINEPREFIX=$KWB_TEST_WINEPREFIX" "$environ" && continue
    kill -9 "$pid" 2>/dev/null
done
[ "$status" -eq 0 ] && rm -rf "$home"
exit "$status"
