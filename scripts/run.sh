#!/bin/bash
# Installs what is missing, builds, and starts the desktop program from the build tree,
# with its daemon started on demand on the session bus. Without a session bus a private
# one is started; without an X display an Xvfb display is started (the window is then
# only visible to screenshots). Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KWB_BUILD_DIR:-$root/build}
if [ -z "${KWB_RUN_PREPARED:-}" ]; then
  "$root/scripts/deps.sh"
  "$root/scripts/build.sh"
fi
export KWB_RUN_PREPARED=1
export KAVLIN_WINE_BUILDER_SHARE_DIR="$build/share/kavlin-wine-builder"

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "run.sh: no session bus, starting a private one"
  exec dbus-run-session --config-file="$build/dbus/session.conf" -- "$0" "$@"
fi
# Let the user's bus start the build tree's daemon on demand.
services="${XDG_DATA_HOME:-$HOME/.local/share}/dbus-1/services"
mkdir -p "$services"
cp "$build/dbus/services/com.kavlin.KavlinWineLauncher.service" "$services/"
dbus-send --session --type=method_call --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.ReloadConfig >/dev/null 2>&1 || true

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$build/run-display" >/dev/null 2>&1 &
  for _ in $(seq 100); do [ -s "$build/run-display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$build/run-display")"
  echo "run.sh: no display, started Xvfb on $DISPLAY"
fi
exec "$build/src/frontend/kavlin-wine-builder" "$@"
