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
[ "$status" -eq 0 ] && rm -rf "$home"
exit "$status"
