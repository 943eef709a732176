#!/bin/bash
# The unit and dbus tests that need neither Wine nor an X server, built with
# AddressSanitizer and UndefinedBehaviorSanitizer (in ./build-asan): a quick check of our
# own code, as CI runs them after the whole suite. Only the program and these tests are
# built. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KWB_SANITIZE=ON KWB_BUILD_TARGET=quick-tests exec "$root/scripts/test.sh" -L 'unit|dbus' -LE 'wine|x11' "$@"
