#!/bin/bash
# The tests that need neither Wine nor an X server (labels unit, dbus and gui on the
# offscreen platform: all but wine and x11), built with AddressSanitizer and
# UndefinedBehaviorSanitizer (in ./build-asan): a quick check of our own code, as CI runs
# them. Only the program and these tests are built. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A selection that finds no test (a mistyped label) fails the pass rather than passing green.
# None of them uses the test Wine prefix: it is not made.
KWB_TEST_WINE=0 KWB_SANITIZE=ON KWB_BUILD_TARGET=quick-tests exec "$root/scripts/test.sh" --no-tests=error -LE 'wine|x11' "$@"
