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
# Clang, where it is installed and no compiler is chosen: it compiles this code about twice
# as fast as GCC, with or without the sanitizers. (A tree keeps the compiler it was first
# configured with.)
if [ -z "${CC:-}${CXX:-}" ] && command -v clang >/dev/null && command -v clang++ >/dev/null; then
  export CC=clang CXX=clang++
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KWB_BUILD_TYPE:-RelWithDebInfo} \
  -DKWB_SANITIZE="$sanitize" >/dev/null
# KWB_BUILD_TARGET builds one target instead of all, for example "quick-tests".
cmake --build "$build" -j "$jobs" ${KWB_BUILD_TARGET:+--target "$KWB_BUILD_TARGET"}
