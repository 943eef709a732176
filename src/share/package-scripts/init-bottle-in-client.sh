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
    [ -x "$bin/wine" ] && [ -x "$bin/wineserver" ] && [ -x "$bin/wine64" ]
}

check() {
    [ -d "$BOTTLES_DIR" ] || return 1
    runner_ready || return 1
    return 0
}

# Debian keeps the 64-bit loader out of PATH, in ../lib/wine beside the wrappers.
tool_target() {
    if [ "$1" = wine64 ] && [ ! -e "$SYSTEM_WINE_DIR/wine64" ]; then
        echo "$(dirname "$SYSTEM_WINE_DIR")/lib/wine/wine64"
    else
        echo "$SYSTEM_WINE_DIR/$1"
    fi
}

# Whether this machine runs 32-bit Windows programs: "yes", "kernel" (the kernel runs no
# 32-bit code) or "wine32" (the 32-bit part of Wine is missing). KAVLIN_WINE_NO_32BIT=1
# answers as a machine without 32-bit code would.
support_32bit() {
    if [ "${KAVLIN_WINE_NO_32BIT:-}" = 1 ]; then
        echo kernel
        return
    fi
    for probe in "$(dirname "$SYSTEM_WINE_DIR")/lib/wine/wine" /lib/ld-linux.so.2; do
        [ -x "$probe" ] || continue
        if "$probe" --version >/dev/null 2>&1; then
            case $probe in
                */wine) echo yes ;;
                *) echo wine32 ;;
            esac
        else
            # 126: the kernel refused the file's format (ENOEXEC).
            [ $? -eq 126 ] && echo kernel || echo wine32
        fi
        return
    done
    echo wine32
}

link_tool() {
    target=$(tool_target "$1")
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
    if [ ! -x "$SYSTEM_WINE_DIR/wine" ] || [ ! -x "$(tool_target wine64)" ]; then
        echo "Wine is not installed: install the packages wine and wine64 (and wine32:i386 for 32-bit programs)" >&2
        return 1
    fi
    bin="$RUNNERS_DIR/$DEFAULT_RUNNER/bin"
    mkdir -p "$bin" || { echo "cannot create $bin" >&2; return 1; }
    for tool in $TOOLS; do
        link_tool "$tool" "$bin" || { echo "cannot link $bin/$tool" >&2; return 1; }
    done
    echo "Registered $("$(tool_target wine64)" --version 2>/dev/null || echo wine) as $DEFAULT_RUNNER"
    case $(support_32bit) in
        yes)
            echo "64-bit and 32-bit Windows programs can run"
            ;;
        kernel)
            echo "Note: this machine's kernel runs no 32-bit code (IA-32 emulation is off): only 64-bit Windows programs can run; boot with ia32_emulation=1 to run 32-bit ones" >&2
            ;;
        *)
            echo "Note: only 64-bit Windows programs can run: 32-bit ones need the i386 architecture (dpkg --add-architecture i386) and wine32:i386" >&2
            ;;
    esac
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
