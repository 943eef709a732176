#!/bin/bash
# Configures and builds the project into ./build (or $KWB_BUILD_DIR). With KWB_SANITIZE=ON
# the tree is built with AddressSanitizer and UndefinedBehaviorSanitizer, into ./build-asan
# by default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=${KWB_SANITIZE:-OFF}
if [ "$sanitize" = ON ]; then
  build=${KWB_BUILD_DIR:-$root/build-asan}
else
  build=${KWB_BUILD_DIR:-$root/build}
fi
jobs=${KWB_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KWB_BUILD_TYPE:-RelWithDebInfo} \
  -DKWB_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j "$jobs"
