#!/bin/sh
# Prepares what Proton runners need: the folder they are unpacked into and the Vulkan
# loader that their DXVK and VKD3D translation layers use.
#
#   init-proton-in-client.sh -c   exit 0 when everything is in place, 1 otherwise
#   init-proton-in-client.sh      set it up; safe to run any number of times
#
# Progress goes to standard output, problems to standard error.
set -u

DATA_HOME=${XDG_DATA_HOME:-$HOME/.local/share}
RUNNERS_DIR=${KAVLIN_WINE_RUNNERS_DIR:-$DATA_HOME/kavlin-wine-runners}
COMPAT_DIR=$RUNNERS_DIR/proton-compat

have_vulkan() {
    /sbin/ldconfig -p 2>/dev/null | grep -q 'libvulkan\.so\.1' && return 0
    for dir in /usr/lib/x86_64-linux-gnu /usr/lib/i386-linux-gnu /usr/lib /usr/lib64; do
        [ -e "$dir/libvulkan.so.1" ] && return 0
    done
    return 1
}

check() {
    [ -d "$COMPAT_DIR" ] || return 1
    have_vulkan || return 1
    return 0
}

setup() {
    echo "Preparing the folder of Proton runners: $RUNNERS_DIR"
    mkdir -p "$COMPAT_DIR" || { echo "cannot create $COMPAT_DIR" >&2; return 1; }
    if have_vulkan; then
        echo "Vulkan loader found"
    else
        echo "The Vulkan loader is missing: install the package libvulkan1 (and libvulkan1:i386 for 32-bit games)" >&2
        return 1
    fi
    echo "Proton environment ready"
}

case "${1:-}" in
    -c)
        check
        exit $?
        ;;
    "")
        setup
        exit $?
        ;;
    *)
        echo "usage: $0 [-c]" >&2
        exit 2
        ;;
esac
