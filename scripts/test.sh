#!/bin/bash
# Installs what is missing, builds, and runs every test (all labels) with a virtual X
# display and a throw-away Wine prefix. Extra arguments go to ctest, for example
# "-L unit" or "-R tst_daemon".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KWB_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
export KWB_REQUIRE_ALL=1
cd "$build"
exec "$root/scripts/test-env.sh" ctest --output-on-failure -j "${KWB_TEST_JOBS:-$(nproc)}" "$@"
