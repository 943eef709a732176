#!/bin/bash
# Runs a command with what the tests need around it: an Xvfb display with a small window
# manager, and one throw-away Wine prefix for the whole run (KWB_TEST_WINEPREFIX).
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

# X display: Xvfb picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=$(head -n1 "$work/display" 2>/dev/null || true)
[ -n "$display" ] || { cat "$work/xvfb.log" >&2; echo "test-env.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

# One 64-bit Wine prefix for the run, made once (about ten seconds) with Debian's 64-bit
# loader (it runs on every machine; the "wine" wrapper would pick the 32-bit loader, which
# fails where the kernel runs no 32-bit code) and shared by the tests.
export KWB_TEST_WINEPREFIX="$work/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work/home"
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64 || true)
# Now and then wineboot crashes while it makes the prefix and then waits for a debugger
# for good: each try gets a time limit, and a second try starts from a fresh prefix.
make_prefix() {
  rm -rf "$KWB_TEST_WINEPREFIX"
  HOME="$work/home" WINEPREFIX="$KWB_TEST_WINEPREFIX" WINEARCH=win64 WINELOADER="$wine64" WINEDEBUG=-all \
    timeout 180 "$wine64" wineboot --init >"$work/wineboot.log" 2>&1 \
    && HOME="$work/home" WINEPREFIX="$KWB_TEST_WINEPREFIX" timeout 60 wineserver -w
}
if [ -n "$wine64" ]; then
  for try in 1 2; do
    make_prefix && break
    HOME="$work/home" WINEPREFIX="$KWB_TEST_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
    HOME="$work/home" WINEPREFIX="$KWB_TEST_WINEPREFIX" timeout 30 wineserver -w || true
    cat "$work/wineboot.log" >&2
    echo "test-env.sh: making the Wine prefix failed or did not end (try $try of 2)" >&2
  done
fi
# Whether this machine runs 32-bit code: the 32-bit test cases are skipped where not.
if [ -x /usr/lib/wine/wine ] && ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "test-env.sh: this machine's kernel runs no 32-bit code: 32-bit Windows test cases are skipped" >&2
fi

"$@"
