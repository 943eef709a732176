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
# Most tests spend their time waiting: on the session bus, on Wine starting, on a window
# showing. Two more tests than cores keep the cores busy meanwhile.
jobs=${KWB_TEST_JOBS:-$(( $(nproc) + 2 ))}
exec "$root/scripts/test-env.sh" ctest --output-on-failure -j "$jobs" "$@"
