#!/bin/bash
# Runs a command with what the tests need around it: an Xvfb display with a small window
# manager, and one throw-away Wine prefix for the whole run (KWB_TEST_WINEPREFIX; none with
# KWB_TEST_WINE=0).
# Everything it starts is ended when the command ends.
#   test-env.sh <command> [arguments...]
set -euo pipefail
work=$(mktemp -d /tmp/kwb-test-env.XXXXXX)
pids=()
cleanup() {
  if [ -n "${KWB_TEST_WINEPREFIX:-}" ]; then
    WINEPREFIX=$KWB_TEST_WINEPREFIX wineserver -k >/dev/null 2>&1 || true
  fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "test-env.sh: $*" >&2
  exit 1
}
# until_ready <seconds> <pid> <command...>: runs the command until it succeeds, while the
# process <pid> lives, for at most that many seconds (a loaded machine can take long to
# start a server; one that died or never answers is an error at once or at the bound).
until_ready() {
  local deadline=$((SECONDS + $1)) pid=$2
  shift 2
  until "$@" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || return 1
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# X display: Xvfb picks a free display number and writes it to fd 3. The display is ready
# when a client's request is answered. -noreset: by default an X server resets when its
# last client leaves, and a client that connects during the reset is refused; the probe
# below is such a last client, and the window manager that follows it failed to open the
# display now and then on a loaded machine.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=($xvfb)
until_ready 180 "$xvfb" test -s "$work/display" || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
display=$(head -n1 "$work/display")
export DISPLAY=":$display"
until_ready 180 "$xvfb" xdpyinfo || { cat "$work/xvfb.log" >&2; fail "the Xvfb display $DISPLAY does not answer"; }
# The window manager: the tests place, raise and close windows, which needs it to manage
# them. It has taken the screen when it names its check window on the root window.
openbox >"$work/openbox.log" 2>&1 &
openbox=$!
pids+=($openbox)
wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}
until_ready 180 "$openbox" wm_ready || { cat "$work/openbox.log" >&2; fail "openbox did not take the display $DISPLAY"; }

# One 64-bit Wine prefix for the run (none with KWB_TEST_WINE=0, for a selection without
# the wine tests), made once (about ten seconds) with Debian's 64-bit
# loader (it runs on every machine; the "wine" wrapper would pick the 32-bit loader, which
# fails where the kernel runs no 32-bit code) and shared by the tests.
export KWB_TEST_WINEPREFIX="$work/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work/home"
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64 || true)
# Now and then wineboot crashes while it makes the prefix and then waits for a debugger
# for good: each try gets a time limit, and a second try starts from a fresh prefix. A
# second failure ends the run here with its log: every test that needs Wine would
# otherwise fail on its own, far from the cause.
make_prefix() {
  rm -rf "$KWB_TEST_WINEPREFIX"
  HOME="$work/home" WINEPREFIX="$KWB_TEST_WINEPREFIX" WINEARCH=win64 WINELOADER="$wine64" WINEDEBUG=-all \
    timeout 300 "$wine64" wineboot --init >"$work/wineboot.log" 2>&1 \
    && HOME="$work/home" WINEPREFIX="$KWB_TEST_WINEPREFIX" timeout 120 wineserver -w \
    && [ -f "$KWB_TEST_WINEPREFIX/system.reg" ]
}
if [ "${KWB_TEST_WINE:-1}" = 0 ]; then
  unset KWB_TEST_WINEPREFIX
elif [ -n "$wine64" ]; then
  made=
  for try in 1 2; do
    status=0
    make_prefix || status=$?
    if [ "$status" -eq 0 ]; then
      made=1
      break
    fi
    HOME="$work/home" WINEPREFIX="$KWB_TEST_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
    HOME="$work/home" WINEPREFIX="$KWB_TEST_WINEPREFIX" timeout 30 wineserver -w || true
    tail -n 40 "$work/wineboot.log" >&2
    echo "test-env.sh: making the Wine prefix failed or did not end (status $status, try $try of 2; wineboot's output above)" >&2
  done
  [ -n "$made" ] || fail "making the shared Wine prefix failed twice: not running the tests"
else
  echo "test-env.sh: Debian's 64-bit Wine is not installed: no shared Wine prefix (the Wine tests cannot run)" >&2
fi
# Whether this machine runs 32-bit code: the 32-bit test cases are skipped where not.
if [ -x /usr/lib/wine/wine ] && ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "test-env.sh: this machine's kernel runs no 32-bit code: 32-bit Windows test cases are skipped" >&2
fi

"$@"
