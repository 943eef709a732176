#!/bin/sh
# Prepares what a user needs before the first Windows program runs: the folder of runners
# with the system's Wine registered as the default runner, and the folder of bottles.
#
#   init-bottle-in-client.sh -c              exit 0 when everything is in place, 1 otherwise
#   init-bottle-in-client.sh [-r|--recreate] set it up (again); safe to run any number of times
#
# Progress goes to standard output, problems to standard error.
set -u

DATA_HOME=${XDG_DATA_HOME:-$HOME/.local/share}
RUNNERS_DIR=${KAVLIN_WINE_RUNNERS_DIR:-$DATA_HOME/kavlin-wine-runners}
BOTTLES_DIR=${KAVLIN_WINE_BOTTLES_DIR:-$DATA_HOME/kavlin-wine-bottles}
DEFAULT_RUNNER=kavlin-wine10-stable
SYSTEM_WINE_DIR=/usr/bin
TOOLS="wine wineserver wineboot winepath wine64"

runner_ready() {
    bin="$RUNNERS_DIR/$DEFAULT_RUNNER/bin"
    [ -x "$bin/wine" ] && [ -x "$bin/wineserver" ]
}

check() {
    [ -d "$BOTTLES_DIR" ] || return 1
    runner_ready || return 1
    return 0
}

link_tool() {
    target=$SYSTEM_WINE_DIR/$1
    link=$2/$1
    [ -e "$target" ] || return 0
    if [ -L "$link" ]; then
        [ "$(readlink "$link")" = "$target" ] && return 0
        rm -f "$link"
    elif [ -e "$link" ]; then
        # A runner unpacked under this name is left as it is.
        return 0
    fi
    ln -s "$target" "$link"
}

setup() {
    echo "Preparing the folder of bottles: $BOTTLES_DIR"
    mkdir -p "$BOTTLES_DIR" || { echo "cannot create $BOTTLES_DIR" >&2; return 1; }
    echo "Preparing the folder of runners: $RUNNERS_DIR"
    mkdir -p "$RUNNERS_DIR" || { echo "cannot create $RUNNERS_DIR" >&2; return 1; }
    if [ ! -x "$SYSTEM_WINE_DIR/wine" ]; then
        echo "Wine is not installed: install the packages wine, wine64 and wine32:i386" >&2
        return 1
    fi
    bin="$RUNNERS_DIR/$DEFAULT_RUNNER/bin"
    mkdir -p "$bin" || { echo "cannot create $bin" >&2; return 1; }
    for tool in $TOOLS; do
        link_tool "$tool" "$bin" || { echo "cannot link $bin/$tool" >&2; return 1; }
    done
    echo "Registered $("$SYSTEM_WINE_DIR/wine" --version 2>/dev/null || echo wine) as $DEFAULT_RUNNER"
    if ! dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386; then
        echo "Note: 32-bit Windows programs need the i386 architecture (dpkg --add-architecture i386) and wine32:i386" >&2
    fi
    echo "Environment ready"
}

case "${1:-}" in
    -c)
        check
        exit $?
        ;;
    ""|-r|--recreate)
        setup
        exit $?
        ;;
    *)
        echo "usage: $0 [-c | -r | --recreate]" >&2
        exit 2
        ;;
esac
